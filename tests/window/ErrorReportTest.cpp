// The application-level error report: its text rule and the box that shows it.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QAuthenticator>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWindow>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Announcements.h"
#include "BrowserQuestions.h"
#include "ErrorReport.h"
#include "Suites.h"
#include "WindowFixture.h"

Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

QString Caption(const QAbstractButton* button) {
    return QString(button->text()).remove(u'&');
}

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

    // The certificate problems as the report and the question say them, whichever engine text
    // the release has.
    void certificateProblem_data() {
        using E = QWebEngineCertificateError;
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected");
        QTest::newRow("self-signed or unknown issuer")
            << int(E::CertificateAuthorityInvalid)
            << "The server's certificate is not signed by an authority that this system trusts.";
        QTest::newRow("expired") << int(E::CertificateDateInvalid)
                                 << "The server's certificate has expired or is not valid yet.";
        QTest::newRow("another host") << int(E::CertificateCommonNameInvalid)
                                      << "The server's certificate is made out to another name.";
        QTest::newRow("revoked") << int(E::CertificateRevoked)
                                 << "The server's certificate has been revoked.";
        QTest::newRow("a type newer than this code")
            << -999 << "The server's certificate is not trusted.";
    }

    void certificateProblem() {
        QFETCH(int, type);
        QFETCH(QString, expected);
        QCOMPARE(CertificateProblem(QWebEngineCertificateError::Type(type)), expected);
    }

    // Every type this Qt knows has a sentence of its own, so none reaches the fallback unseen.
    void everyCertificateTypeHasItsOwnSentence() {
        const QMetaEnum types = QMetaEnum::fromType<QWebEngineCertificateError::Type>();
        const QString fallback = CertificateProblem(QWebEngineCertificateError::Type(-999));
        QSet<QString> seen;
        for (int i = 0; i < types.keyCount(); ++i) {
            if (types.value(i) == 0) continue;  // Ok, in newer Qts: no error
            const QString text =
                CertificateProblem(QWebEngineCertificateError::Type(types.value(i)));
            QVERIFY2(text != fallback, types.key(i));
            QVERIFY2(text.front().isUpper() && text.endsWith(u'.'), qPrintable(text));
            QVERIFY2(!seen.contains(text), qPrintable(text));
            seen.insert(text);
        }
        QVERIFY(types.keyCount() > 0);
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

    // The boxes are dialogs to the window manager, the sign-in box too: a title and a close
    // button, nothing to minimise or maximise, in the flags and in what the platform's window
    // is given.
    void boxesAreDialogs_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("error report") << "error";
        QTest::newRow("run report") << "report";
        QTest::newRow("sign-in") << "sign-in";
    }

    void boxesAreDialogs() {
        QFETCH(QString, kind);
        QWidget owner;
        owner.resize(320, 200);
        owner.show();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        std::optional<Qt::WindowFlags> flags, native;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box || flags || !box->windowHandle()) return;
            flags = box->windowFlags();
            native = box->windowHandle()->flags();
            box->reject();
        });
        poll.start(20);
        if (kind == QLatin1String("report")) {
            ShowRunReport(&owner, QStringLiteral("Stopped at line 2: 1 of 2 pairs was not sent."),
                          QStringLiteral("Show Details lists the 1 line."), QStringLiteral("1;2"),
                          true);
        } else if (kind == QLatin1String("sign-in")) {
            QAuthenticator authenticator;
            AskForCredentials(&owner, QStringLiteral("127.0.0.1:8080"), QStringLiteral("Ostrane"),
                              false, authenticator);
        } else {
            ShowErrorReport(Plain("Access denied"));
        }
        poll.stop();

        QVERIFY(flags && native);
        for (const Qt::WindowFlags seen : {*flags, *native}) {
            QCOMPARE(int(seen & Qt::WindowType_Mask), int(Qt::Dialog));
            QVERIFY(seen.testFlag(Qt::WindowTitleHint));
            QVERIFY(seen.testFlag(Qt::WindowCloseButtonHint));
            QVERIFY(!seen.testFlag(Qt::WindowMinimizeButtonHint));
            QVERIFY(!seen.testFlag(Qt::WindowMaximizeButtonHint));
            QVERIFY(!seen.testFlag(Qt::WindowFullscreenButtonHint));
        }
    }

    // The run report's buttons as the keyboard and a screen reader find them, and what each
    // way of answering it means.
    void runReport_data() {
        QTest::addColumn<bool>("offerKeep");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("kept");
        QTest::newRow("Enter: OK is the default") << true << "Enter" << false;
        QTest::newRow("Escape means OK") << true << "Escape" << false;
        QTest::newRow("Space on OK") << true << "Space" << false;
        QTest::newRow("Tab to Keep these lines, Space") << true << "Tab Space" << true;
        QTest::newRow("a click on Keep these lines") << true << "click keep" << true;
        QTest::newRow("nothing to keep: Enter") << false << "Enter" << false;
        QTest::newRow("nothing to keep: Escape") << false << "Escape" << false;
    }

    void runReport() {
        QFETCH(bool, offerKeep);
        QFETCH(QString, answer);
        QFETCH(bool, kept);
        QWidget owner;
        owner.resize(320, 200);
        owner.show();
        QVERIFY(QTest::qWaitForWindowActive(&owner));

        QStringList captions, names, focusOrder;
        QString boxName, focusFirst, defaultButton;
        bool answered = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Once it has the keyboard: the focus is on one of its buttons.
            QWidget* const focus = QApplication::focusWidget();
            if (!box || answered || !box->isActiveWindow() || !focus || !box->isAncestorOf(focus))
                return;
            answered = true;
            boxName = AccessibleText(box, QAccessible::Name);
            for (QAbstractButton* button : box->buttons()) {
                captions << Caption(button);
                names << AccessibleText(button, QAccessible::Name);
            }
            if (box->defaultButton()) defaultButton = Caption(box->defaultButton());
            const auto* first = qobject_cast<QAbstractButton*>(focus);
            focusFirst = first ? Caption(first) : QStringLiteral("(not a button)");
            // Tab round the box once, then back to where it began.
            QWidget* const start = QApplication::focusWidget();
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                const auto* now = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
                if (now && !focusOrder.contains(Caption(now))) focusOrder << Caption(now);
                if (QApplication::focusWidget() == start) break;
            }
            if (QApplication::focusWidget() != start) return box->reject();
            if (answer == "Enter") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            } else if (answer == "Escape") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else if (answer == "Space") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            } else {
                QAbstractButton* keep = nullptr;
                for (QAbstractButton* button : box->buttons())
                    if (Caption(button) == "Keep these lines") keep = button;
                if (!keep) return box->reject();
                if (answer == "click keep") return keep->click();
                while (QApplication::focusWidget() != keep)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QTest::keyClick(keep, Qt::Key_Space);
            }
        });
        poll.start(20);
        const bool result = ShowRunReport(
            &owner, QStringLiteral("Stopped at line 2: 1 of 2 pairs was not sent."),
            QStringLiteral("Show Details lists the 1 line."), QStringLiteral("1;2"), offerKeep);
        poll.stop();

        QVERIFY(answered);
        QCOMPARE(result, kept);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(boxName, QStringLiteral("Bulk Relate"));
        QCOMPARE(defaultButton, QStringLiteral("OK"));
        QCOMPARE(focusFirst, QStringLiteral("OK"));
        QStringList expected{"OK"};
        if (offerKeep) expected << "Keep these lines";
        for (const QString& caption : expected) {
            QVERIFY2(captions.contains(caption), qPrintable(captions.join(", ")));
            QVERIFY2(focusOrder.contains(caption), qPrintable(focusOrder.join(", ")));
        }
        QCOMPARE(captions.filter(QStringLiteral("Keep these lines")).size(), offerKeep ? 1 : 0);
        // Show Details, and the buttons named, each by its caption.
        QCOMPARE(captions.size(), expected.size() + 1);
        QCOMPARE(names, captions);
    }

    // The report's texts are no controls to a screen reader, so that it reads them with the
    // alert (Orca 51 passes over focusable labels); the mouse still selects them.
    void reportTextsAreReadWithTheAlert() {
        QWidget owner;
        owner.resize(320, 200);
        owner.show();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        QStringList texts;
        bool seen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || seen) return;
            seen = true;
            for (QLabel* label : box->findChildren<QLabel*>()) {
                if (label->text().isEmpty()) continue;
                QAccessibleInterface* const read = QAccessible::queryAccessibleInterface(label);
                if (read && !read->state().focusable &&
                    label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse))
                    texts << label->text();
            }
            box->reject();
        });
        poll.start(20);
        const QString summary = QStringLiteral("Stopped at line 2: 1 of 2 pairs was not sent.");
        const QString nextStep = QStringLiteral(
            "Keep these lines keeps the 1 line not sent, to send it with Relate. "
            "OK leaves the list as it is. Show Details lists the 1 line.");
        ShowRunReport(&owner, summary, nextStep, QStringLiteral("2;2"));
        poll.stop();
        QVERIFY(seen);
        // Heard as shown: the summary and the next step, and no line of the list.
        QCOMPARE(texts, (QStringList{summary, nextStep}));
    }

    // Show Details puts the focus on the details, a named text that is read line by line;
    // Hide Details is announced, and closing the box with the details open is not.
    void detailsCanBeRead() {
        QWidget owner;
        owner.resize(320, 200);
        owner.show();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        TAnnouncements announcements;
        QString focusName, focusText, focusClass, afterHide;
        bool readOnly = false, done = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || done || !box->isActiveWindow()) return;
            done = true;
            if (!announcements.Listen(box->findChild<TAnnouncer*>())) return box->reject();
            QAbstractButton* details = nullptr;
            for (QAbstractButton* button : box->buttons())
                if (Caption(button).startsWith(QStringLiteral("Show Details"))) details = button;
            if (!details) return box->reject();
            details->click();
            QWidget* const focus = QApplication::focusWidget();
            focusClass = focus ? QString::fromLatin1(focus->metaObject()->className()) : "none";
            if (auto* text = qobject_cast<QTextEdit*>(focus)) {
                focusName = AccessibleText(text, QAccessible::Name);
                focusText = text->toPlainText();
                readOnly = text->isReadOnly();
            }
            details->click();
            afterHide = announcements.said.join(QLatin1Char('|'));
            details->click();
            box->reject();
        });
        poll.start(20);
        ShowRunReport(&owner,
                      QStringLiteral("2 lines were skipped: not one term ID and one attribute ID."),
                      QStringLiteral("Show Details lists the 2 lines."), QStringLiteral("x\ny"));
        poll.stop();
        QVERIFY(done);
        QCOMPARE(focusClass, QStringLiteral("QTextEdit"));
        QCOMPARE(focusName, QStringLiteral("Details"));
        QCOMPARE(focusText, QStringLiteral("x\ny"));
        QVERIFY(readOnly);
        QCOMPARE(afterHide, QStringLiteral("Details hidden"));
        QCOMPARE(announcements.said, QStringList{"Details hidden"});
    }
};

}  // namespace

std::unique_ptr<QObject> MakeErrorReportTest() {
    return std::make_unique<TErrorReportTest>();
}

#include "ErrorReportTest.moc"
