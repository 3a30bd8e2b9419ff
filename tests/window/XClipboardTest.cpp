// Pasting from a real X clipboard whose owner is another program, which may quit at any time.
// Runs under Xvfb (tests/support/with-xvfb) and skips on any other platform.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <chrono>
#include <csignal>
#include <thread>

#include "ListBox.h"
#include "Suites.h"
#include "WindowFixture.h"

namespace {

using varnock::testing::kTimeoutMs;

class TXClipboardTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<TWindow> w_;
    QProcess owner_;

    // Reads block by block, because toPlainText turns a line separator within a block into a
    // newline, and the two could no longer be told apart. A text that ends in a newline gives an
    // empty last line.
    QStringList Lines() const {
        const QTextDocument* document = w_->mmoList->document();
        QStringList lines;
        for (int i = 0; i < document->blockCount(); ++i)
            lines << document->findBlockByNumber(i).text();
        return lines;
    }

    // xclip owns the clipboard with the file's bytes until it is killed.
    void Own(const QByteArray& bytes, const QString& type = QString()) {
        QFile file(dir_.filePath(QStringLiteral("clip")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        file.close();
        QStringList arguments{"-quiet", "-selection", "clipboard", "-i", file.fileName()};
        if (!type.isEmpty()) arguments << "-t" << type;
        owner_.start(QStringLiteral("xclip"), arguments);
        QVERIFY(owner_.waitForStarted());
        // xclip's, not what this program copied before.
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::clipboard()->ownsClipboard() &&
                                     !QApplication::clipboard()->mimeData()->formats().isEmpty(),
                                 kTimeoutMs);
    }

    // Does no harm when nothing runs, so cleanup can call it after a test that has already done
    // so.
    void Disown() {
        owner_.kill();
        owner_.waitForFinished();
    }

    // A paste of many lines goes in in steps: to their end.
    void PasteOverAll() {
        w_->Key(Qt::Key_A, Qt::ControlModifier);
        w_->Key(Qt::Key_V, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!qobject_cast<TListBox*>(w_->mmoList)->Changing(), 3 * kTimeoutMs);
    }

    static QByteArray ManyLines(int count) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += QByteArray::number(i) + ';' + QByteArray::number(i % 977) + '\n';
        return text;
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase skips every test of the class.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display: run through tests/support/with-xvfb");
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("needs xclip (scripts/setup installs it)");
        QVERIFY(dir_.isValid());
    }

    void init() {
        w_ = std::make_unique<TWindow>();
        QVERIFY(w_->Complete());
        w_->Show();
        // What the list held before: a paste that brings no text leaves it.
        w_->mmoList->setPlainText(QStringLiteral("847;2582"));
        // The key presses go to the widget with the focus, so the tests must not begin before the
        // list has it.
        w_->mmoList->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(w_->FocusName(), QStringLiteral("mmoList"));
    }

    void cleanup() {
        Disown();
        w_.reset();
    }

    // Copy, paste, quit the program that copied, paste again: the list stays as pasted.
    void pasteAfterTheOwnerQuit() {
        for (int round = 0; round < 3; ++round) {
            Own(QByteArrayLiteral("847;2582\r\n848;2583\n"));
            PasteOverAll();
            // The \r\n counts as one line break, and the newline at the end gives the empty third
            // line.
            const QStringList pasted{"847;2582", "848;2583", ""};
            QCOMPARE(Lines(), pasted);
            Disown();
            // Gives the application time to hear that the clipboard has lost its owner.
            QTest::qWait(100);
            for (int i = 0; i < 5; ++i) PasteOverAll();
            QCOMPARE(Lines(), pasted);
        }
    }

    void pasteFromAnOwner_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("lines");
        // Each invalid byte becomes one U+FFFD. \xc3 would begin a two-byte character, but the
        // bracket after it cannot continue one, so the bracket is kept.
        QTest::newRow("invalid UTF-8")
            << QByteArray("a\xff;b\xc3(\r\nc;\xfe") << QString()
            << QStringList{QStringLiteral("a\uFFFD;b\uFFFD("), QStringLiteral("c;\uFFFD")};
        // U+2028 stays inside its line, while U+2029 and U+FDD0, which a text document uses as
        // block marks, arrive as U+FFFD. Only the \n splits the text, into two lines.
        QTest::newRow("line marks of the text document")
            << QStringLiteral("l\u2028s;p\u2029q\uFDD0\nx;y").toUtf8() << QString()
            << QStringList{QStringLiteral("l\u2028s;p\uFFFDq\uFFFD"), "x;y"};
        QTest::newRow("empty") << QByteArray() << QString() << QStringList{"847;2582"};
        QByteArray png;
        {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        QTest::newRow("an image only") << png << "image/png" << QStringList{"847;2582"};
    }

    void pasteFromAnOwner() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        QFETCH(QStringList, lines);
        Own(bytes, type);
        PasteOverAll();
        QCOMPARE(Lines(), lines);
    }

    // What another program reads of the list's selection (X's primary selection, which Ctrl+A
    // sets) and of Ctrl+C: the lines exactly, whatever they hold.
    void otherProgramsReadTheLines_data() {
        QTest::addColumn<QString>("list");
        QTest::newRow("lines and an empty last one") << QStringLiteral("847;2582\n848;2583\n");
        QTest::newRow("what a line holds")
            << QStringLiteral("\u202E1011;2011\n12\u00A034;5\u200B6\nl\u2028s;p");
    }

    void otherProgramsReadTheLines() {
        QFETCH(QString, list);
        w_->mmoList->setPlainText(list);
        const auto read = [](const char* selection) {
            QProcess reader;
            reader.start(QStringLiteral("xclip"),
                         {"-o", "-selection", QString::fromLatin1(selection)});
            // The box answers the reader from this event loop.
            if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; },
                                 kTimeoutMs))
                return QStringLiteral("(xclip did not end)");
            return QString::fromUtf8(reader.readAllStandardOutput());
        };
        w_->Key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(read("primary"), list);
        w_->Key(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(read("clipboard"), list);
        QApplication::clipboard()->clear(QClipboard::Clipboard);
        QApplication::clipboard()->clear(QClipboard::Selection);
    }

    // Large enough for the X clipboard's incremental transfer.
    void pasteTenMegabytes() {
        const QByteArray text = ManyLines(1'000'000);
        QVERIFY(text.size() > 10'000'000);
        Own(text);
        PasteOverAll();
        // One more than the lines pasted, for the empty block after the last newline.
        QCOMPARE(w_->mmoList->document()->blockCount(), 1'000'001);
        QCOMPARE(w_->mmoList->toPlainText().toUtf8(), text);
    }

    // The owner dies while the box reads from it: the box gets all of the text or none.
    void ownerQuitsMidTransfer() {
        const QByteArray text = ManyLines(1'000'000);
        Own(text);
        // Taken before the thread starts, so that the thread never touches the QProcess, which
        // belongs to this one.
        const qint64 pid = owner_.processId();
        std::thread killer([pid] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ::kill(pid_t(pid), SIGKILL);
        });
        PasteOverAll();
        // Joined before any check can return, because destroying a thread that is still joinable
        // ends the whole program.
        killer.join();
        const QString box = w_->mmoList->toPlainText();
        // Both results are right, since the kill may come before, during or after the transfer. A
        // part of the text is not.
        QVERIFY2(box == QStringLiteral("847;2582") || box.toUtf8() == text,
                 qPrintable(QStringLiteral("%1 characters").arg(box.size())));
        // Nothing is compared here: with the owner gone, these pastes need only return.
        for (int i = 0; i < 3; ++i) PasteOverAll();
    }
};

}  // namespace

std::unique_ptr<QObject> MakeXClipboardTest() {
    return std::make_unique<TXClipboardTest>();
}

#include "XClipboardTest.moc"
