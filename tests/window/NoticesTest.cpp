// What the desktop shows of a run outside the window, heard on a session bus of the test's
// own: a dock that reads the taskbar entry's progress, and a notification server that records
// what it is asked to show and can report a click on a notification.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QTest>

#include "DesktopNotices.h"
#include "Suites.h"
#include "WindowFixture.h"

namespace {

using namespace std::chrono_literals;
using varnock::testing::kTimeoutMs;

const QString kDesktopId = QStringLiteral("org.varnock.Varnock");
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

struct TNotice {
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

class TFakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<TNotice> notices;

public slots:
    uint Notify(const QString& appName, uint, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        notices.append({appName, summary, body, actions, hints});
        return uint(notices.size()) + 40;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

struct TUpdate {
    QString path;
    QString appUri;
    QVariantMap properties;
};

class TDock : public QObject {
    Q_OBJECT

public:
    QList<TUpdate> updates;
    // The last update hid the progress again.
    bool Hidden() const {
        return !updates.isEmpty() &&
               !updates.last().properties.value(QStringLiteral("progress-visible")).toBool();
    }

public slots:
    void Update(const QString& appUri, const QVariantMap& properties, const QDBusMessage& message) {
        updates.append({message.path(), appUri, properties});
    }
};

class TNoticesTest : public TWindowTest {
    Q_OBJECT
    std::unique_ptr<QWidget> other_;
    // The desktop's side: a connection of its own, as another program's would be.
    QDBusConnection desktop_{QString()};
    TFakeNotificationServer server_;
    TDock dock_;

    TDesktopNotices& Notices() { return *w_->form.findChild<TDesktopNotices*>(); }

    // Another program's window takes the focus, as when the user turns to other work.
    void LookAway() {
        other_ = std::make_unique<QWidget>();
        other_->setWindowTitle(QStringLiteral("Other work"));
        other_->show();
        QVERIFY(QTest::qWaitForWindowExposed(other_.get()));
        other_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(other_.get()));
        QVERIFY(!w_->form.isActiveWindow());
    }

    void RunList(const QString& list) {
        w_->mmoList->setPlainText(list);
        w_->btnRelate->click();
        QTRY_VERIFY_WITH_TIMEOUT(dock_.Hidden(), kTimeoutMs);
        QCOMPARE(w_->btnRelate->text(), QStringLiteral("Relate"));
    }

private slots:
    void initTestCase() {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus: run it under dbus-run-session");
        QGuiApplication::setDesktopFileName(kDesktopId);
        desktop_ =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
        QVERIFY(desktop_.isConnected());
        QVERIFY(desktop_.connect(
            QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
            QStringLiteral("Update"), &dock_, SLOT(Update(QString, QVariantMap, QDBusMessage))));
    }

    void init() {
        QVERIFY(
            desktop_.registerObject(kNotificationsPath, &server_, QDBusConnection::ExportAllSlots));
        QVERIFY(desktop_.registerService(kNotifications));
        server_.notices.clear();
        dock_.updates.clear();
        OpenWindow();
        if (QTest::currentTestFailed()) return;
        w_->Enable();
    }

    void cleanup() {
        CloseWindow();
        other_.reset();
        desktop_.unregisterService(kNotifications);
        desktop_.unregisterObject(kNotificationsPath);
    }

    // While a run lasts the taskbar entry shows its progress, rising from 0 to 1, and nothing
    // once it is over; a window in view gets no notification, however long the run.
    void progressOnTheTaskbarEntry() {
        Notices().SetLongRun(0ms);
        QStringList lines;
        for (int i = 1; i <= 600; ++i) lines << QStringLiteral("%1;%2").arg(i).arg(i % 7 + 1);
        RunList(lines.join(u'\n'));

        QVERIFY(dock_.updates.size() >= 3);
        const TUpdate& first = dock_.updates.first();
        QVERIFY2(first.path.startsWith(QStringLiteral("/com/canonical/unity/launcherentry/")),
                 qPrintable(first.path));
        double last = 0;
        for (const TUpdate& update : dock_.updates) {
            QCOMPARE(update.appUri, QStringLiteral("application://org.varnock.Varnock.desktop"));
            QCOMPARE(update.path, first.path);
            const double progress = update.properties.value(QStringLiteral("progress")).toDouble();
            QCOMPARE(update.properties.value(QStringLiteral("progress")).metaType(),
                     QMetaType::fromType<double>());
            QVERIFY2(progress >= last && progress <= 1, qPrintable(QString::number(progress)));
            last = progress;
        }
        for (qsizetype i = 0; i + 1 < dock_.updates.size(); ++i)
            QVERIFY(dock_.updates[i].properties.value(QStringLiteral("progress-visible")).toBool());
        QVERIFY(std::any_of(dock_.updates.begin(), dock_.updates.end(), [](const TUpdate& u) {
            const double p = u.properties.value(QStringLiteral("progress")).toDouble();
            return p > 0 && p < 1;
        }));
        QCOMPARE(last, 1.0);
        QVERIFY(w_->form.isActiveWindow());
        QTest::qWait(200);
        QCOMPARE(server_.notices.size(), 0);
    }

    void longRunInTheBackground_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("report");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all accepted") << "1;2\n3;4\n5;6" << false << "All 3 pairs accepted";
        QTest::newRow("with a report") << "1;2\njunk\n5;6" << true << QString();
    }

    // One notification in the words the window shows first; a click on it brings the window
    // back to the front.
    void longRunInTheBackground() {
        QFETCH(QString, list);
        QFETCH(bool, report);
        QFETCH(QString, expected);
        Notices().SetLongRun(0ms);
        LookAway();
        RunList(list);
        QTRY_COMPARE_WITH_TIMEOUT(server_.notices.size(), 1, kTimeoutMs);
        if (report) {
            QTRY_COMPARE_WITH_TIMEOUT(w_->reports.size(), 1, kTimeoutMs);
            expected = w_->reports.first().text.section(u'\n', 0, 0);
            QVERIFY(!expected.isEmpty());
        } else {
            QVERIFY(w_->reports.isEmpty());
        }
        const TNotice& notice = server_.notices.first();
        QCOMPARE(notice.summary, expected);
        QCOMPARE(notice.appName, QGuiApplication::applicationDisplayName());
        QVERIFY(notice.actions.contains(QStringLiteral("default")));
        QCOMPARE(notice.hints.value(QStringLiteral("desktop-entry")).toString(), kDesktopId);
        if (!report) QVERIFY(!w_->form.isActiveWindow());

        // Another program's notification, and another action, leave the window where it is.
        const auto invoke = [this](uint id, const QString& action) {
            QDBusMessage signal = QDBusMessage::createSignal(kNotificationsPath, kNotifications,
                                                             QStringLiteral("ActionInvoked"));
            signal << id << action;
            QVERIFY(desktop_.send(signal));
        };
        if (!report) {
            invoke(7, QStringLiteral("default"));
            invoke(41, QStringLiteral("other"));
            QTest::qWait(200);
            QVERIFY(!w_->form.isActiveWindow());
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            w_->form.isVisible() && QApplication::activeModalWidget() == nullptr, kTimeoutMs);
        other_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(other_.get()));
        invoke(41, QStringLiteral("default"));
        QTRY_VERIFY_WITH_TIMEOUT(w_->form.isActiveWindow(), kTimeoutMs);
        QCOMPARE(server_.notices.size(), 1);
    }

    // A short run ends as the window shows it, with nothing beyond the taskbar's progress.
    void shortRunIsNotNotified() {
        Notices().SetLongRun(1h);
        LookAway();
        RunList(QStringLiteral("1;2\n3;4"));
        QTest::qWait(200);
        QCOMPARE(server_.notices.size(), 0);
    }

    // Without a notification server the run ends as ever, the taskbar's progress hidden.
    void noNotificationServer() {
        QVERIFY(desktop_.unregisterService(kNotifications));
        Notices().SetLongRun(0ms);
        LookAway();
        RunList(QStringLiteral("1;2\n3;4"));
        QVERIFY(w_->reports.isEmpty());
        QTest::qWait(200);
        QCOMPARE(server_.notices.size(), 0);
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(2));
    }
};

}  // namespace

std::unique_ptr<QObject> MakeNoticesTest() {
    return std::make_unique<TNoticesTest>();
}

#include "NoticesTest.moc"
