// Where GNOME's compositor opens Varnock's boxes and pop-ups: over the window, centred on it,
// as on X11, read from a picture of the screen. The window and each box are covered by a
// patch of a colour of their own for the picture, which finds each by its colour.
// Runs under: mutter-nested
#include <QApplication>
#include <QAuthenticator>
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ErrorReport.h"
#include "PopupWindow.h"
#include "ServerWindowTest.h"

namespace {

using namespace varnock::testing;

const QColor kWindowColour(0, 255, 255);
const QColor kBoxColour(255, 0, 255);

// A self-signed certificate for 127.0.0.1, made with openssl for this run.
struct TCertificate {
    QTemporaryDir dir;
    QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QString key = dir.filePath(QStringLiteral("key.pem"));

    bool Make() {
        return QProcess::execute(
                   QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                    QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                    QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert}) == 0;
    }
};

// The screen as the compositor shows it, read with xwd: ImageMagick's import takes seconds a
// picture while mutter draws into the display. xwd's header is big-endian; the pixels of a
// 24-bit display come as 32 bits each, in the display's byte order.
QImage Screen() {
    QProcess xwd;
    xwd.start(QStringLiteral("xwd"),
              {QStringLiteral("-display"), qEnvironmentVariable("VARNOCK_SCREEN_DISPLAY"),
               QStringLiteral("-root"), QStringLiteral("-silent")});
    if (!xwd.waitForFinished(kTimeoutMs) || xwd.exitCode() != 0) return {};
    const QByteArray data = xwd.readAllStandardOutput();
    const auto field = [&](int index) {
        return data.size() < (index + 1) * 4
                   ? 0u
                   : qFromBigEndian<quint32>(data.constData() + index * 4);
    };
    const quint32 headerSize = field(0), width = field(4), height = field(5), order = field(7),
                  bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    const qsizetype start = qsizetype(headerSize) + qsizetype(colours) * 12;
    if (bitsPerPixel != 32 || order != 0 || width == 0 ||
        data.size() < start + qsizetype(height) * bytesPerLine)
        return {};
    QImage screen(int(width), int(height), QImage::Format_RGB32);
    for (int y = 0; y < int(height); ++y)
        std::memcpy(screen.scanLine(y), data.constData() + start + qsizetype(y) * bytesPerLine,
                    std::size_t(width) * 4);
    return screen;
}

// Where the colour covers the screen; empty when nowhere.
QRect Patch(const QImage& picture, const QColor& colour) {
    const QImage screen = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb wanted = colour.rgb();
    int left = screen.width(), top = screen.height(), right = -1, bottom = -1;
    for (int y = 0; y < screen.height(); ++y) {
        const auto* const line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if (line[x] != wanted) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Covers the window with the colour and reads where it is on the screen; the patch goes
// again afterwards.
QRect OnScreen(QWidget& window, const QColor& colour) {
    auto* const patch = new QWidget(&window);
    patch->setAutoFillBackground(true);
    QPalette palette = patch->palette();
    palette.setColor(QPalette::Window, colour);
    patch->setPalette(palette);
    patch->setGeometry(window.rect());
    patch->show();
    patch->raise();
    QRect where;
    (void)QTest::qWaitFor(
        [&] {
            where = Patch(Screen(), colour);
            return where.width() >= window.width() - 2;
        },
        kTimeoutMs);
    delete patch;
    return where;
}

class TPositionsTest : public TServerWindowTest {
    Q_OBJECT

    TCertificate certificate_;
    QRect window_;
    // Each window that came up over the main window, with where it was.
    QList<QPair<QString, QRect>> shown_;
    QTimer watch_;

    // Opens the address without waiting for the page: a question holds its load.
    void GoAway(const QString& address) {
        w_->edtURL->setText(address);
        QTest::mouseClick(w_->btnNavigate, Qt::LeftButton);
    }

    void Look() {
        for (QWidget* const widget : QApplication::topLevelWidgets()) {
            if (widget == &w_->form || !widget->isVisible() || !widget->windowHandle() ||
                !widget->windowHandle()->isExposed() || widget->property("measured").toBool())
                continue;
            widget->setProperty("measured", true);
            watch_.stop();
            shown_.append({widget->windowTitle(), OnScreen(*widget, kBoxColour)});
            if (auto* const dialog = qobject_cast<QDialog*>(widget))
                dialog->reject();
            else
                widget->close();
            watch_.start();
            return;
        }
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("VARNOCK_SCREEN_DISPLAY"))
            QSKIP("no picture of the screen: run it under with-wayland mutter-nested");
        QCOMPARE(QApplication::platformName(), QStringLiteral("wayland"));
        QVERIFY2(certificate_.Make(), "openssl could not make a certificate");
        connect(&watch_, &QTimer::timeout, this, [this] { Look(); });
        watch_.setInterval(50);
    }

    void cleanup() {
        watch_.stop();
        w_.reset();
        server_.reset();
    }

    void overTheWindow_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("run report") << "report";
        QTest::newRow("error box") << "error";
        QTest::newRow("certificate question") << "certificate";
        QTest::newRow("HTTP sign-in") << "sign-in";
        QTest::newRow("pop-up sign-in") << "popup";
    }

    void overTheWindow() {
        QFETCH(QString, kind);
        QStringList arguments;
        if (kind == QLatin1String("certificate"))
            arguments = {QStringLiteral("--tls"), certificate_.cert, certificate_.key};
        if (kind == QLatin1String("sign-in")) arguments = {QStringLiteral("--basic-auth")};
        Open(arguments);
        // The window fixture answers none of them: this test does.
        w_->questions = {QStringLiteral("Bulk Relate"), QStringLiteral("Error"),
                         QStringLiteral("Certificate not trusted")};
        w_->Show();
        window_ = OnScreen(w_->form, kWindowColour);
        QVERIFY2(window_.width() > 400, "the window is not on the screen");
        shown_.clear();
        watch_.start();

        if (kind == QLatin1String("report")) {
            Go(server_->LoginUrl());
            LogIn();
            w_->mmoList->setPlainText(QStringLiteral("1;2\n847;25x2"));
            w_->ClickActionButton();
        } else if (kind == QLatin1String("error")) {
            ShowErrorReport(std::make_exception_ptr(std::runtime_error("a failure")));
        } else if (kind == QLatin1String("popup")) {
            Go(server_->LoginUrl());
            QVERIFY(w_->Go(server_->Url(QStringLiteral("/popup-login")).toString()));
            w_->wbOstrane->setFocus();
            PageValue(w_->wbOstrane, QStringLiteral("document.getElementById('sign-in').focus()"));
            QTRY_COMPARE_WITH_TIMEOUT(
                PageValue(w_->wbOstrane, QStringLiteral("document.activeElement.id")).toString(),
                QStringLiteral("sign-in"), kTimeoutMs);
            QTest::keyClick(w_->wbOstrane->focusProxy(), Qt::Key_Return);
        } else {
            GoAway(server_->Url(QStringLiteral("/login")).toString());
        }
        QTRY_COMPARE_WITH_TIMEOUT(shown_.size(), 1, kTimeoutMs);

        const QRect box = shown_.first().second;
        qInfo("%s: window at %d,%d %dx%d, %s at %d,%d %dx%d", qPrintable(kind), window_.x(),
              window_.y(), window_.width(), window_.height(), qPrintable(shown_.first().first),
              box.x(), box.y(), box.width(), box.height());
        QVERIFY2(!box.isEmpty(), "the box is not on the screen");
        // Centred on the window across, below its top and within it, as mutter places a
        // modal dialog.
        QVERIFY2(qAbs(box.center().x() - window_.center().x()) <= window_.width() / 20,
                 "not centred over the window");
        QVERIFY2(box.top() > window_.top() && box.bottom() <= window_.bottom(),
                 "not over the window");
    }
};

}  // namespace

int main(int argc, char** argv) {
    PrepareTestBrowserEngine();
    QApplication app(argc, argv);
    TPositionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PositionsTest.moc"
