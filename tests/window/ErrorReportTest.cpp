// The application-level error report: its text rule and the box that shows it.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorReport.h"
#include "Suites.h"

Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

std::exception_ptr Plain(const char* message) {
    return std::make_exception_ptr(std::runtime_error(message));
}

// Each message wraps the next one: the first is the outermost error, the last the innermost.
[[noreturn]] void ThrowChain(const std::vector<std::string>& messages, std::size_t level,
                             bool innermostIsNotStd) {
    if (level + 1 == messages.size()) {
        if (innermostIsNotStd) throw 42;
        throw std::runtime_error(messages[level]);
    }
    try {
        ThrowChain(messages, level + 1, innermostIsNotStd);
    } catch (...) {
        std::throw_with_nested(std::runtime_error(messages[level]));
    }
}

std::exception_ptr Chain(std::vector<std::string> messages, bool innermostIsNotStd = false) {
    try {
        ThrowChain(messages, 0, innermostIsNotStd);
    } catch (...) {
        return std::current_exception();
    }
}

class TErrorReportTest : public QObject {
    Q_OBJECT

private slots:
    void text_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("anyText");  // no message of its own: some text, not empty

        QTest::newRow("plain message") << Plain("Access denied") << "Access denied." << false;
        QTest::newRow("UTF-8 message") << Plain("Zugriff verweigert f\xC3\xBCr caf\xC3\xA9")
                                       << "Zugriff verweigert für café." << false;

        QTest::newRow("empty: no full stop") << Plain("") << "" << false;
        QTest::newRow("ends with a full stop") << Plain("Done.") << "Done." << false;
        QTest::newRow("ends with ! below the full stop") << Plain("Stop!") << "Stop!" << false;
        QTest::newRow("ends with - just below the full stop") << Plain("A-") << "A-" << false;
        QTest::newRow("ends with a space") << Plain("Failed ") << "Failed " << false;
        QTest::newRow("ends with / just above the full stop")
            << Plain("https://host/") << "https://host/." << false;
        QTest::newRow("ends with a digit") << Plain("Error 404") << "Error 404." << false;
        QTest::newRow("ends with a non-ASCII letter") << Plain("caf\xC3\xA9") << "café." << false;
        QTest::newRow("ends with an emoji")
            << Plain("Oops \xF0\x9F\x98\x80") << QStringLiteral("Oops \U0001F600.") << false;

        QTest::newRow("nested: innermost message")
            << Chain({"Outer", "Inner"}) << "Inner." << false;
        QTest::newRow("nested: innermost keeps its full stop")
            << Chain({"Outer", "Inner."}) << "Inner." << false;
        QTest::newRow("nested: empty innermost, outer message")
            << Chain({"Outer", ""}) << "Outer." << false;
        QTest::newRow("nested: empty outer, innermost message")
            << Chain({"", "Inner"}) << "Inner." << false;
        QTest::newRow("nested: both empty") << Chain({"", ""}) << "" << false;
        QTest::newRow("three levels: innermost message")
            << Chain({"Outer", "Middle", "Inner"}) << "Inner." << false;
        QTest::newRow("three levels: empty innermost, outer not middle")
            << Chain({"Outer", "Middle", ""}) << "Outer." << false;
        QTest::newRow("nested: innermost not a std exception")
            << Chain({"Outer", "ignored"}, true) << "Outer." << false;
        QTest::newRow("not a std exception") << std::make_exception_ptr(42) << QString() << true;
    }

    void text() {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, expected);
        QFETCH(bool, anyText);
        if (anyText)
            QVERIFY(!ErrorReportText(error).isEmpty());
        else
            QCOMPARE(ErrorReportText(error), expected);
    }

    void reportIsAModalErrorBoxOwnedByTheActiveWindow() {
        QWidget owner;
        owner.resize(320, 200);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        owner.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner));

        struct TSeen {
            QString title;
            QString text;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            QList<QMessageBox::StandardButton> buttons;
            QWidget* parent = nullptr;
            Qt::WindowModality modality = Qt::NonModal;
        };
        std::optional<TSeen> seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || seen) return;
            seen = TSeen{box->windowTitle(),  box->text(),          box->icon(), {},
                         box->parentWidget(), box->windowModality()};
            for (QAbstractButton* button : box->buttons())
                seen->buttons << box->standardButton(button);
            // Answered through its only button, as the user would.
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        poll.start(20);

        ShowErrorReport(Plain("Access denied"));
        poll.stop();

        QVERIFY(seen);
        QCOMPARE(seen->title, QStringLiteral("Error"));
        QCOMPARE(seen->text, QStringLiteral("Access denied."));
        QCOMPARE(seen->icon, QMessageBox::Critical);
        QCOMPARE(seen->buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
        QCOMPARE(seen->parent, &owner);
        QVERIFY(seen->modality != Qt::NonModal);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(owner.isVisible());
    }
};

}  // namespace

std::unique_ptr<QObject> MakeErrorReportTest() {
    return std::make_unique<TErrorReportTest>();
}

#include "ErrorReportTest.moc"
