#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QScreen>
#include <QStyle>

#include "WebBrowser.h"
#include "fMainOstrane.h"

int main(int, char** argv) {
    PrepareBrowserEngine();
    // Varnock takes no command-line arguments: Qt sees the program name alone.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    QIcon icon;
    for (QDirIterator it(QStringLiteral(":/icons")); it.hasNext();) icon.addFile(it.next());
    QApplication::setWindowIcon(icon);

    TfrmMain frmMain;
    frmMain.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frmMain.size(),
                                            frmMain.screen()->availableGeometry()));
    frmMain.show();
    QApplication::exec();
    return 0;
}
