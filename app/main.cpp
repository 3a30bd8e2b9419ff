#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QLoggingCategory>
#include <QScreen>
#include <QStyle>

#include "AssistiveTechnology.h"
#include "WebBrowser.h"
#include "fMainOstrane.h"

int main(int, char** argv) {
    // WebEngine reports its graphics set-up at start as information; warnings and errors
    // still show. QT_LOGGING_RULES, read later, can turn the lines back on.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    PrepareBrowserEngine();
    // Varnock takes no command-line arguments: Qt sees the program name alone.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnock"));
    QApplication::setApplicationVersion(QStringLiteral(VARNOCK_VERSION));
    // Lets the desktop match the window to its entry and icon, on Wayland too.
    QGuiApplication::setDesktopFileName(QStringLiteral(VARNOCK_APP_ID));
    // A screen reader sees the page in the pane only with the engine's accessibility on,
    // which costs every page CPU: decided once, before the pane starts the engine.
    if (AssistiveTechnologyRunning()) ExposePagesToAssistiveTechnology();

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
