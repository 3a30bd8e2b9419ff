// What the list shows of its lines before a run, and what the action button says a click
// will do: the marks, their tooltips, the counts, and a list text and undo history left alone.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>

#include "Announcements.h"
#include "ListBox.h"
#include "RunOutcome.h"
#include "Suites.h"
#include "WindowFixture.h"

namespace {

// The tooltip expected on a line without a mark, whether it holds a good pair or is empty. The
// sentences are spelled out here and not taken from the window's code, so a change of wording
// there shows up as a failed comparison.
const QString kHint = QStringLiteral("Term ID;Attribute ID, for example 847;2582");
const QString kSkipped = QStringLiteral("skipped: not one term ID and one attribute ID");
// Begins with a blank because it is appended to the name of the key: "847;" gives "the attribute
// ID (empty)" and then this text. A line with one bad key takes this singular form, a line with
// two takes the plural below.
const QString kRefusedIt = QStringLiteral(
    " is not a whole number: it goes to the server as it stands, and a server that knows only "
    "numbers will refuse it");
const QString kRefusedThem = QStringLiteral(
    " are not whole numbers: they go to the server as they stand, and a server that knows only "
    "numbers will refuse them");

// Puts a key in curly quotes, so that straight quotes belonging to the key stay visible inside
// them. An empty key does not come through here: the rows expect "(empty)" for it.
QString Quoted(const QString& key) {
    return QStringLiteral("\u201C%1\u201D").arg(key);
}

// Each test puts text into the list, mostly through Paste(), then reads back what the user would
// meet: Marks() for the underlines, ToolTipOfLine() for the tooltips, AccessibleText() for the
// button's description. The marks are set on a later turn of the event loop, so a test first waits
// for them with QTRY_COMPARE and only then compares what goes with them.
class TMarksTest : public TWindowTest {
    Q_OBJECT

    TListBox* List() const { return qobject_cast<TListBox*>(w_->mmoList); }

    // Reads the blocks one by one instead of splitting toPlainText(), because Qt turns a no-break
    // space into a plain blank there, and one row depends on that character being kept. An empty
    // document still has one block, so the result is never an empty list.
    QStringList Lines() const {
        QStringList lines;
        for (QTextBlock b = w_->mmoList->document()->begin(); b.isValid(); b = b.next())
            lines << b.text();
        return lines;
    }

    // Per line the marks it shows: "wave" over the whole line, "dot" over the whole line,
    // "dash:term" or "dash:attribute" under a key, "hidden" as the line's background; lines
    // without a mark give "".
    QStringList Marks() const {
        // One entry for each block, so a text that ends in a line break has a last empty entry.
        // The entries are filled in the order of the selections, which makes that order part of
        // what the tests compare.
        QStringList marks(w_->mmoList->document()->blockCount());
        for (const auto& selection : w_->mmoList->extraSelections()) {
            const QTextBlock block = selection.cursor.block();
            // Cursor positions count from the start of the document; taking off the block's
            // position gives offsets within the line.
            const int from = selection.cursor.selectionStart() - block.position();
            const int to = selection.cursor.selectionEnd() - block.position();
            QString mark;
            // The background is added without a blank before it, so it has to come ahead of the
            // line's underlines. "hidden dash:term" comes out only in that order; the other way
            // round gives "dash:termhidden" and the comparison fails.
            if (selection.format.boolProperty(QTextFormat::FullWidthSelection) &&
                selection.format.hasProperty(QTextFormat::BackgroundBrush)) {
                marks[block.blockNumber()] += QStringLiteral("hidden");
                continue;
            }
            switch (selection.format.underlineStyle()) {
                case QTextCharFormat::WaveUnderline:
                    mark = QStringLiteral("wave");
                    break;
                case QTextCharFormat::DotLine:
                    mark = QStringLiteral("dot");
                    break;
                case QTextCharFormat::DashUnderline:
                    // The block's length includes its line end. In "A-7;2582" it is 9: the term
                    // runs from 0 to 3, short of 8, and gives "dash:term"; the attribute starts at
                    // 4 and gives "dash:attribute". For ";" both keys are empty and both
                    // selections cover the one character from 0 to 1, so each gives "dash:line".
                    mark = from == 0 && to < block.length() - 1 ? QStringLiteral("dash:term")
                           : from > 0                           ? QStringLiteral("dash:attribute")
                                                                : QStringLiteral("dash:line");
                    break;
                default:
                    // No row expects "other", so an underline of a new style makes the comparison
                    // fail instead of passing unseen.
                    mark = QStringLiteral("other");
            }
            // Whole-line marks cover the whole line.
            if ((mark == u"wave" || mark == u"dot") && (from != 0 || to != block.length() - 1))
                mark += QStringLiteral(":part");
            QString& line = marks[block.blockNumber()];
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + mark;
        }
        return marks;
    }

    // The tooltip of a line, as the pointer resting on it brings it up.
    QString ToolTipOfLine(int line) {
        // Sends the help event by hand, so no pointer has to move and no hover delay has to pass.
        // The cursor's rectangle is in the viewport's coordinates, which is why the event goes to
        // the viewport; the line has to be in view for the point to fall on it.
        const QTextBlock block = w_->mmoList->document()->findBlockByNumber(line);
        QWidget* viewport = w_->mmoList->viewport();
        const QRect at = w_->mmoList->cursorRect(QTextCursor(block));
        const QPoint point(at.left() + 2, at.center().y());
        QHelpEvent rest(QEvent::ToolTip, point, viewport->mapToGlobal(point));
        QApplication::sendEvent(viewport, &rest);
        // An ignored event gives "(none)", so that a text left over from another line cannot be
        // taken for this line's tooltip.
        const QString text = rest.isAccepted() ? QToolTip::text() : QStringLiteral("(none)");
        QToolTip::hideText();
        return text;
    }

    // Goes through the clipboard and paste(), as a user would, and replaces the whole text because
    // everything is selected first. A long paste may still be going in when this returns, as
    // aRunDuringAPasteTakesTheWholeList() relies on.
    void Paste(const QString& text) {
        QApplication::clipboard()->setText(text);
        w_->mmoList->selectAll();
        w_->mmoList->paste();
    }

private slots:
    void init() {
        OpenWindow();
        // The tests use List() without checking it for null, so the cast is checked once here,
        // before each of them.
        QVERIFY(List());
        w_->mmoList->setFocus(Qt::OtherFocusReason);
    }

    void cleanup() {
        QToolTip::hideText();
        CloseWindow();
    }

    // Marks and tooltips have one entry per line of the list after the paste.
    // "847;2582\n848,2583\n" therefore needs three of each, the last for the empty line behind the
    // final line break.
    void marksAndCounts_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<QStringList>("tooltips");
        QTest::addColumn<QString>("description");

        QTest::newRow("good pairs")
            << "847;2582\n848,2583\n"
            << QStringList{"", "", ""} << QStringList{kHint, kHint, kHint} << "Relate 2 pairs.";
        QTest::newRow("no separator")
            << "847;2582\n8472582" << QStringList{"", "wave"} << QStringList{kHint, kSkipped}
            << "Relate 1 pair. 1 line will be skipped.";
        // Separators next to each other are not merged, and one at the end opens another field:
        // both lines have three fields, one of them empty, and are skipped.
        QTest::newRow("two separators")
            << "847;2582;\n847;;2582" << QStringList{"wave", "wave"}
            << QStringList{kSkipped, kSkipped} << "No pair to relate. 2 lines will be skipped.";
        // One separator is enough to make a pair, even with nothing on either side of it. All
        // three lines count as pairs to be sent and are only marked for their keys.
        QTest::newRow("empty fields")
            << "847;\n;2582\n;" << QStringList{"dash:attribute", "dash:term", "dash:line dash:line"}
            << QStringList{"the attribute ID (empty)" + kRefusedIt,
                           "the term ID (empty)" + kRefusedIt,
                           "the term ID (empty) and the attribute ID (empty)" + kRefusedThem}
            << "Relate 3 pairs. 3 lines have a key that is not a number.";
        // A header row with two columns is not recognised as a header: it counts as a pair, hence
        // 2 pairs. The "\r\n" is one line break and leaves no "\r" in the attribute ID.
        QTest::newRow("header row")
            << "Term;Attribute\r\n847;2582" << QStringList{"dash:term dash:attribute", ""}
            << QStringList{"the term ID " + Quoted("Term") + " and the attribute ID " +
                               Quoted("Attribute") + kRefusedThem,
                           kHint}
            << "Relate 2 pairs. 1 line has a key that is not a number.";
        // Quotes are not stripped. They stay part of the key, which is why the key is no whole
        // number although there are digits between them.
        QTest::newRow("quotes") << "\"847\";\"2582\"" << QStringList{"dash:term dash:attribute"}
                                << QStringList{"the term ID " + Quoted("\"847\"") +
                                               " and the attribute ID " + Quoted("\"2582\"") +
                                               kRefusedThem}
                                << "Relate 1 pair. 1 line has a key that is not a number.";
        QTest::newRow("three columns")
            << "847;2582;Colour\n848\t2583\tSize" << QStringList{"wave", "wave"}
            << QStringList{kSkipped, kSkipped} << "No pair to relate. 2 lines will be skipped.";
        // The no-break space in the last line does not separate fields and is not trimmed: it
        // stays in the attribute ID and keeps it from being a number.
        QTest::newRow("keys with letters or blanks")
            << QStringLiteral("847;25x2\nA-7;2582\n847;2582\u00A0")
            << QStringList{"dash:attribute", "dash:term", "dash:attribute"}
            << QStringList{"the attribute ID " + Quoted("25x2") + kRefusedIt,
                           "the term ID " + Quoted("A-7") + kRefusedIt,
                           "the attribute ID " + Quoted(QStringLiteral("2582\u00A0")) + kRefusedIt}
            << "Relate 3 pairs. 3 lines have a key that is not a number.";
        // A plain blank separates fields just as a semicolon does, so this line splits into an
        // empty field, 847 and 2582.
        QTest::newRow("a blank before the pair is a third field")
            << " 847;2582" << QStringList{"wave"} << QStringList{kSkipped}
            << "No pair to relate. 1 line will be skipped.";
        // Lines are compared by their two keys and not by their text, so three different
        // separators still give the same pair. The first line stays unmarked and the later ones
        // point to it. The tooltips count how often the pair is sent, 3 times; the description
        // counts pairs, so it says 1.
        QTest::newRow("duplicates of each other")
            << "847;2582\n847,2582\n847\t2582" << QStringList{"", "dot", "dot"}
            << QStringList{kHint, "the same pair as line 1: it is sent 3 times",
                           "the same pair as line 1: it is sent 3 times"}
            << "Relate 3 pairs. 1 pair is sent more than once.";
        QTest::newRow("duplicate of a later line")
            << "1;2\n847;2582\n3;4\n847;2582" << QStringList{"", "", "", "dot"}
            << QStringList{kHint, kHint, kHint, "the same pair as line 2: it is sent twice"}
            << "Relate 4 pairs. 1 pair is sent twice.";
        // The marks of a line add up: the duplicate comes first, then the keys, and the tooltip's
        // lines follow the same order. The description counts one repeated pair but two lines with
        // bad keys, since the first header line has bad keys as well.
        QTest::newRow("a repeated header")
            << "Term;Attribute\nTerm;Attribute"
            << QStringList{"dash:term dash:attribute", "dot dash:term dash:attribute"}
            << QStringList{"the term ID " + Quoted("Term") + " and the attribute ID " +
                               Quoted("Attribute") + kRefusedThem,
                           "the same pair as line 1: it is sent twice\nthe term ID " +
                               Quoted("Term") + " and the attribute ID " + Quoted("Attribute") +
                               kRefusedThem}
            << "Relate 2 pairs. 1 pair is sent twice, 2 lines have a key that is not a number.";
        // The empty third line is neither a pair nor a skipped line, so 4 lines give 3 skipped
        // ones.
        QTest::newRow("only junk") << "Term;Attribute;Note\nno pairs here\n\n1;2;3"
                                   << QStringList{"wave", "wave", "", "wave"}
                                   << QStringList{kSkipped, kSkipped, kHint, kSkipped}
                                   << "No pair to relate. 3 lines will be skipped.";
        QTest::newRow("a spreadsheet's paste")
            << "Term;Attribute\r\n\"847\";\"2582\"\r\n848;2583\r\n848;2583\r\n849;2584;\r\n"
            << QStringList{"dash:term dash:attribute",
                           "dash:term dash:attribute",
                           "",
                           "dot",
                           "wave",
                           ""}
            << QStringList{"the term ID " + Quoted("Term") + " and the attribute ID " +
                               Quoted("Attribute") + kRefusedThem,
                           "the term ID " + Quoted("\"847\"") + " and the attribute ID " +
                               Quoted("\"2582\"") + kRefusedThem,
                           kHint,
                           "the same pair as line 3: it is sent twice",
                           kSkipped,
                           kHint}
            << "Relate 4 pairs. 1 line will be skipped, 1 pair is sent twice, 2 lines have a key "
               "that is not a number.";
    }

    void marksAndCounts() {
        QFETCH(QString, pasted);
        QFETCH(QStringList, marks);
        QFETCH(QStringList, tooltips);
        QFETCH(QString, description);

        Paste(pasted);
        const QStringList pastedLines = Lines();
        // Taken before the event loop has turned, so the comparison further down shows whether
        // setting the marks added an undo step.
        const int undoSteps = w_->mmoList->document()->availableUndoSteps();
        // This wait has to come before the tooltips and the description, which are compared only
        // once and without waiting.
        QTRY_COMPARE(Marks(), marks);
        for (int line = 0; line < tooltips.size(); ++line)
            QCOMPARE(ToolTipOfLine(line), tooltips[line]);
        QCOMPARE(w_->btnRelate->toolTip(), description);
        QCOMPARE(AccessibleText(w_->btnRelate, QAccessible::Description), description);

        // A view only: the text is as pasted, and one undo takes the paste back whole.
        QCOMPARE(Lines(), pastedLines);
        QCOMPARE(w_->mmoList->document()->availableUndoSteps(), undoSteps);
        QVERIFY(!w_->mmoList->document()->isModified() || undoSteps > 0);
        w_->mmoList->undo();
        QCOMPARE(w_->mmoList->toPlainText(), QString());
        QTRY_COMPARE(Marks(), QStringList{""});
        QCOMPARE(AccessibleText(w_->btnRelate, QAccessible::Description),
                 QStringLiteral("No pair to relate."));
        w_->mmoList->redo();
        QCOMPARE(Lines(), pastedLines);
        QTRY_COMPARE(Marks(), marks);
        QCOMPARE(AccessibleText(w_->btnRelate, QAccessible::Description), description);
    }

    // Characters that show as nothing or turn the line round: the line is marked and its
    // tooltip names them, while its text, what is sent, and its undo stay as pasted.
    void hiddenCharacters_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<QStringList>("tooltips");

        // A hidden character stays part of its key, so the key also fails as a number and the line
        // carries both marks. The tooltip shows the character as its code in square brackets,
        // since quoted as it is it would be invisible or turn the tooltip's own text round.
        QTest::newRow("right-to-left override")
            << QStringLiteral("\u202E1011;2011\n1;2") << QStringList{"hidden dash:term", ""}
            << QStringList{"holds U+202E RIGHT-TO-LEFT OVERRIDE\nthe term ID " +
                               Quoted("[U+202E]1011") + kRefusedIt,
                           kHint};
        QTest::newRow("zero width space in a key")
            << QStringLiteral("1011;20\u200B11") << QStringList{"hidden dash:attribute"}
            << QStringList{"holds U+200B ZERO WIDTH SPACE\nthe attribute ID " +
                           Quoted("20[U+200B]11") + kRefusedIt};
        QTest::newRow("byte order mark before a skipped line")
            << QStringLiteral("\uFEFFTerm;Attribute;Note") << QStringList{"hidden wave"}
            << QStringList{"holds U+FEFF BYTE ORDER MARK\n" + kSkipped};
        QTest::newRow("control character after a good pair")
            << QStringLiteral("1;2\u0007") << QStringList{"hidden dash:attribute"}
            << QStringList{"holds U+0007 ALERT\nthe attribute ID " + Quoted("2[U+0007]") +
                           kRefusedIt};
        // The tab is a control character too, but as a separator it belongs to no key and gets no
        // mark.
        QTest::newRow("a tab is a separator")
            << QStringLiteral("1011\t2011") << QStringList{""} << QStringList{kHint};
    }

    void hiddenCharacters() {
        QFETCH(QString, pasted);
        QFETCH(QStringList, marks);
        QFETCH(QStringList, tooltips);

        Paste(pasted);
        const int undoSteps = w_->mmoList->document()->availableUndoSteps();
        QTRY_COMPARE(Marks(), marks);
        for (int line = 0; line < tooltips.size(); ++line)
            QCOMPARE(ToolTipOfLine(line), tooltips[line]);
        QCOMPARE(w_->mmoList->toPlainText(), pasted);
        QCOMPARE(Lines(), pasted.split(u'\n'));
        // The expected pairs are worked out from the marks: lines without a mark plus lines with a
        // dashed key. The first row has one of each and gives 2; "hidden wave" gives 0. This holds
        // only while no row here has an empty line, which shows no mark and is no pair, or a line
        // whose only underline is the dotted one.
        QCOMPARE(List()->Marker().Counts().pairs,
                 varnock::TLineCount(std::count(marks.begin(), marks.end(), QString()) +
                                     marks.filter(QStringLiteral("dash")).size()));

        // The marks add no undo step; one undo takes the paste back and one redo brings it
        // again, character for character.
        QCOMPARE(w_->mmoList->document()->availableUndoSteps(), undoSteps);
        w_->mmoList->undo();
        QCOMPARE(w_->mmoList->toPlainText(), QString());
        QTRY_COMPARE(Marks(), QStringList{""});
        w_->mmoList->redo();
        QCOMPARE(w_->mmoList->toPlainText(), pasted);
        QTRY_COMPARE(Marks(), marks);
    }

    // A line whose first letter is a right-to-left one still reads from the left: its term
    // ID first, then the separator, as they are sent.
    void linesLayOutLeftToRight() {
        // Digits and the semicolon have no strong direction, so if the direction were taken from
        // the text, the Hebrew letters would turn the whole line round.
        const QString line = QStringLiteral("12;\u05D0\u05D1");
        Paste(line + QStringLiteral("\n1;2"));
        QCOMPARE(w_->mmoList->document()->defaultTextOption().textDirection(), Qt::LeftToRight);
        const QTextBlock first = w_->mmoList->document()->firstBlock();
        const auto x = [&](const QTextBlock& block, int at) {
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + at);
            return w_->mmoList->cursorRect(cursor).left();
        };
        // Both lines must start at the same left edge; laid out from the right, the first would
        // start at the other side.
        QCOMPARE(x(first, 0), x(first.next(), 0));
        QVERIFY(x(first, 0) < x(first, 1));
        QVERIFY(x(first, 1) < x(first, 2));
        // The check ends at the offset behind the semicolon, because the Hebrew letters after it
        // do run from right to left.
        QVERIFY(x(first, 2) < x(first, 3));
        QCOMPARE(Lines(), (QStringList{line, "1;2"}));
    }

    // The empty list at start, and the mode in the button's words.
    void emptyListAndMode() {
        QCOMPARE(AccessibleText(w_->btnRelate, QAccessible::Description),
                 QStringLiteral("No pair to relate."));
        QCOMPARE(Marks(), QStringList{""});
        w_->Enable();
        // A check that fails inside a helper returns only from the helper, so the test has to stop
        // itself here.
        if (QTest::currentTestFailed()) return;
        Paste(QStringLiteral("1;2\nx"));
        // Switches the mode without touching the list, so the description has to change its verb
        // while its counts stay the same.
        w_->Key(Qt::Key_M, Qt::AltModifier);
        QVERIFY(!w_->cbRelateUnrelate->isChecked());
        QCOMPARE(AccessibleText(w_->btnRelate, QAccessible::Description),
                 QStringLiteral("Unrelate 1 pair. 1 line will be skipped."));
        QCOMPARE(w_->btnRelate->toolTip(),
                 QStringLiteral("Unrelate 1 pair. 1 line will be skipped."));
        // The button is still read by its caption.
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(w_->btnRelate);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Unrelate"));
    }

    // Typed key by key, a line is marked while it is no pair and the mark goes once it is
    // one; the undo history is that of a list box without marks.
    void typing() {
        QPlainTextEdit plain;
        // Plays the same keys into either box and calls check at four points: after "847", after
        // the second pair, after the "x" and after the deletions.
        const auto type = [](QPlainTextEdit* box, const std::function<void()>& check) {
            QTest::keyClicks(box, QStringLiteral("847"));
            check();
            QTest::keyClick(box, Qt::Key_Semicolon);
            QTest::keyClicks(box, QStringLiteral("2582"));
            QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClicks(box, QStringLiteral("847,2582"));
            check();
            QTest::keyClick(box, Qt::Key_X);
            check();
            // Six steps take "x", "2582" and the comma off "847,2582x", leaving "847", which is no
            // pair.
            for (int i = 0; i < 6; ++i) QTest::keyClick(box, Qt::Key_Backspace);
            check();
        };
        type(&plain, [] {});
        QStringList marks;
        QStringList descriptions;
        type(w_->mmoList, [&] {
            // The marks come with the next turn of the event loop.
            QCoreApplication::processEvents();
            marks << Marks().join(QStringLiteral("|"));
            descriptions << AccessibleText(w_->btnRelate, QAccessible::Description);
        });
        // The bar stands between lines: the first entry has one line only, the others have an
        // unmarked first line and then the mark of the line being typed.
        QCOMPARE(marks, (QStringList{"wave", "|dot", "|dash:attribute", "|wave"}));
        QCOMPARE(descriptions,
                 (QStringList{"No pair to relate. 1 line will be skipped.",
                              "Relate 2 pairs. 1 pair is sent twice.",
                              "Relate 2 pairs. 1 line has a key that is not a number.",
                              "Relate 1 pair. 1 line will be skipped."}));
        QCOMPARE(w_->mmoList->toPlainText(), QStringLiteral("847;2582\n847"));

        // Undo takes the same steps back as in a list box without marks.
        QCOMPARE(w_->mmoList->document()->availableUndoSteps(),
                 plain.document()->availableUndoSteps());
        // Qt merges typed characters into undo steps by its own rules, so the history is compared
        // with that of a live plain box, step by step, and not with a fixed number.
        while (plain.document()->isUndoAvailable()) {
            QTest::keyClick(&plain, Qt::Key_Z, Qt::ControlModifier);
            QTest::keyClick(w_->mmoList, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(w_->mmoList->toPlainText(), plain.toPlainText());
        }
        QVERIFY(!w_->mmoList->document()->isUndoAvailable());
        QTRY_COMPARE(Marks(), QStringList{""});
    }

    // "Keep these lines" replaces the list in one edit; the marks follow it and its undo.
    void replacedLines() {
        Paste(QStringLiteral("1;2\n3;4"));
        List()->ReplaceLines({QStringLiteral("x"), QStringLiteral("3;4"), QStringLiteral("3;4")});
        QTRY_COMPARE(Marks(), (QStringList{"wave", "", "dot"}));
        w_->mmoList->undo();
        QTRY_COMPARE(Marks(), (QStringList{"", ""}));
        QCOMPARE(AccessibleText(w_->btnRelate, QAccessible::Description),
                 QStringLiteral("Relate 2 pairs."));
    }

    // A run started while a paste goes in in steps waits for its end and takes the whole list:
    // it counts every pair.
    void aRunDuringAPasteTakesTheWholeList() {
        w_->Enable();
        if (QTest::currentTestFailed()) return;
        // More lines than go in at once, with three further steps' worth, so that the paste is
        // still under way when the button is clicked.
        const int pairs = TListBox::kLinesAtOnce + 3 * TListBox::kLinesAStep;
        QStringList lines;
        // The term IDs run up from 1000000, so no pair repeats and the number of lines is also the
        // number of pairs.
        for (int i = 0; i < pairs; ++i) lines << QStringLiteral("%1;%2").arg(1000000 + i).arg(7);
        Paste(lines.join(u'\n'));
        // Without this the test would prove nothing: a paste already finished leaves the run
        // nothing to wait for.
        QVERIFY(List()->Changing());
        TAnnouncements announcements(w_->form.findChild<TAnnouncer*>());
        // The expected announcement contains the full number of pairs, so a run that started on
        // part of the list would say something else.
        const QString start = QString::fromStdU16String(
            varnock::RunStartText(varnock::TRelateMode::Relate, varnock::TLineCount(pairs)));
        // Arranged before the click, so that Escape is pressed once the start has been announced.
        w_->OnceWhen([&] { return announcements.said.contains(start); },
                     [&] { w_->Key(Qt::Key_Escape); });
        w_->ClickActionButton();
        QVERIFY2(announcements.said.contains(start), qPrintable(announcements.said.join(u'|')));
        QVERIFY(!List()->Changing());
        QCOMPARE(w_->mmoList->document()->blockCount(), pairs);
        QCOMPARE(List()->Marker().Counts().pairs, varnock::TLineCount(pairs));
    }

    // Only the lines in view carry marks; scrolled, the lines that come into view get theirs.
    void marksFollowTheView() {
        QStringList lines;
        // Junk stands at 3, 103 and so on up to 1903, which makes 20 lines, and at 1998: 21
        // skipped and 1,979 pairs. The gaps are wide enough that a view at either end of the list
        // holds just one junk line.
        for (int i = 0; i < 2000; ++i)
            lines << (i % 100 == 3 || i == 1998 ? QStringLiteral("junk-%1").arg(i)
                                                : QStringLiteral("%1;1").arg(i));
        Paste(lines.join(u'\n'));
        QTRY_VERIFY(!w_->mmoList->extraSelections().isEmpty());
        const auto markedLines = [this] {
            QList<int> marked;
            for (const auto& selection : w_->mmoList->extraSelections())
                marked << selection.cursor.block().blockNumber();
            return marked;
        };
        // The paste leaves the end of the list in view.
        QTRY_COMPARE(markedLines(), QList<int>{1998});
        // Nothing is edited here, so the marks have to follow the scrolling alone.
        w_->mmoList->verticalScrollBar()->setValue(0);
        QTRY_COMPARE(markedLines(), QList<int>{3});
        QCOMPARE(ToolTipOfLine(3), kSkipped);
        // The counts cover the whole list, although only the lines in view are marked.
        QCOMPARE(AccessibleText(w_->btnRelate, QAccessible::Description),
                 QStringLiteral("Relate 1,979 pairs. 21 lines will be skipped."));
    }

    // Whatever the edit, the counts kept as the list changes are those of the list read afresh.
    void countsKeepStepWithEveryEdit() {
        // Short and few, so that duplicates come up often: "1;2" and "1,2" are the same pair. Some
        // entries hold line breaks and so split or add lines, and the empty one only deletes what
        // is selected.
        const QStringList pool{"", "1;2", "1,2", "x", "3;4", "a;b", "1;2;3", "\n", "5;6\n7;8", ";"};
        // The fixed seed gives the same edits in every run, so the step named in a failure can be
        // reached again.
        QRandomGenerator dice(19);
        QTextDocument& document = *w_->mmoList->document();
        for (int step = 0; step < 400; ++step) {
            QTextCursor cursor(&document);
            // The count includes the document's final paragraph end, behind which no cursor can
            // stand. Less one, it is the last valid position; bounded(size + 1) then gives 0 to
            // size, both included, and 0 for an empty document.
            const int size = document.characterCount() - 1;
            const int at = int(dice.bounded(size + 1));
            cursor.setPosition(at);
            // Selects up to five characters, cut off at the end of the text; often enough the
            // selection crosses a line break and joins lines.
            cursor.setPosition(std::min(size, at + int(dice.bounded(6))), QTextCursor::KeepAnchor);
            switch (dice.bounded(10)) {
                case 8:
                case 9: {
                    // Pasted over a selection: many lines, as from a spreadsheet.
                    QStringList pasted;
                    // Counts down to 0 inclusive, so 1 to 40 entries are pasted.
                    for (int n = int(dice.bounded(40)); n >= 0; --n)
                        pasted << pool[int(dice.bounded(pool.size()))];
                    // paste() works at the list box's own cursor, so the random selection has to
                    // be handed over first.
                    w_->mmoList->setTextCursor(cursor);
                    QApplication::clipboard()->setText(pasted.join(
                        dice.bounded(2) ? QStringLiteral("\r\n") : QStringLiteral("\r")));
                    w_->mmoList->paste();
                    break;
                }
                case 0:
                    w_->mmoList->undo();
                    break;
                case 1:
                    w_->mmoList->redo();
                    break;
                case 2:
                    List()->ReplaceLines({pool[int(dice.bounded(pool.size()))], "1;2"});
                    break;
                case 3:
                    // Also clears the undo history, so an undo or redo drawn right after it finds
                    // nothing to do.
                    w_->mmoList->setPlainText(pool[int(dice.bounded(pool.size()))]);
                    break;
                default:
                    // Cases 4 to 7, four draws in ten. This edits the document directly and calls
                    // no method of the list box, so the counts have to follow the document's own
                    // changes.
                    cursor.insertText(pool[int(dice.bounded(pool.size()))]);
            }
            varnock::TListMarks afresh;
            const TDocumentLines lines(document);
            afresh.Replace(0, 0, lines.LineCount(), lines);
            // Compared without waiting: unlike the marks on screen, the counts have to be right as
            // soon as the edit is done.
            QVERIFY2(List()->Marker().Counts() == afresh.Counts(),
                     qPrintable(QString::number(step)));
            // Equal totals could hide two lines with their kinds swapped, so each line's kind and
            // the line it repeats are compared as well.
            for (int i = 0; i < document.blockCount(); ++i)
                QVERIFY2(
                    List()->Marker().Mark(i).sameAs == afresh.Mark(varnock::TLineCount(i)).sameAs &&
                        List()->Marker().Mark(i).kind == afresh.Mark(varnock::TLineCount(i)).kind,
                    qPrintable(QStringLiteral("step %1 line %2").arg(step).arg(i)));
        }
    }
};

}  // namespace

// The class is in an unnamed namespace and cannot be named from other files; they get it through
// this function as a plain QObject, whose private slots Qt Test finds by the meta-object.
std::unique_ptr<QObject> MakeMarksTest() {
    return std::make_unique<TMarksTest>();
}

#include "MarksTest.moc"
