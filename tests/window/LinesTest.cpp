// The list box's lines exactly as the bulk run reads them: block count and block texts.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <functional>

#include "ListBox.h"
#include "Suites.h"
#include "WindowFixture.h"

namespace {

class TLinesTest : public TWindowTest {
    Q_OBJECT

public:
    TLinesTest() : TWindowTest(TReports::FailTheCase) {}

private:
    TListBox* List() const { return qobject_cast<TListBox*>(w_->mmoList); }

    // A change in steps of hundreds of thousands of lines takes a minute under the sanitizers.
    static constexpr int kChangeMs = 6 * varnock::testing::kTimeoutMs;

    // Waits for a change that goes in in steps.
    bool ChangeDone() const {
        return QTest::qWaitFor([this] { return !List()->Changing(); }, kChangeMs);
    }

    // More lines than go in at once, "1000000;1" on, each ended by `lineEnd`.
    static QString ManyLines(const QString& lineEnd) {
        QString text;
        for (int i = 0; i <= 2 * TListBox::kLinesAtOnce + TListBox::kLinesAStep / 2; ++i)
            text += QString::number(1000000 + i) + u';' + QString::number(i % 977) + lineEnd;
        return text;
    }

    // The box's context menu's action of this name, the menu closed; nothing without one.
    QAction* MenuAction(const char* name) {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                w_->mmoList->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(w_->mmoList, &event);
        QMenu* const menu = w_->mmoList->findChild<QMenu*>();
        QAction* found = nullptr;
        if (menu) {
            for (QAction* action : menu->actions())
                if (action->objectName() == QLatin1String(name)) found = action;
            menu->close();
        }
        return found;
    }

    // Does `act`, and waits for the change in steps it starts to end; false when none starts.
    bool InSteps(const std::function<void()>& act) const {
        QSignalSpy done(List(), &TListBox::ChangeDone);
        act();
        return QTest::qWaitFor([&] { return done.count() == 1 && !List()->Changing(); }, kChangeMs);
    }

    // Does `act`, which changes the list at once.
    bool AtOnce(const std::function<void()>& act) const {
        QSignalSpy done(List(), &TListBox::ChangeDone);
        act();
        return done.isEmpty() && !List()->Changing();
    }

    // The fewest lines that go in in steps, each ended by a line feed.
    static QString JustTooManyLines() {
        QString text;
        for (int i = 0; i <= TListBox::kLinesAtOnce; ++i)
            text += QString::number(1000000 + i) + u';' + QString::number(i % 977) + u'\n';
        return text;
    }

    // Reads block by block instead of splitting the plain text, so an empty document gives one
    // empty string, never an empty list.
    QStringList Lines() const {
        const QTextDocument* document = w_->mmoList->document();
        QStringList lines;
        for (int i = 0; i < document->blockCount(); ++i)
            lines << document->findBlockByNumber(i).text();
        return lines;
    }

    // A drag from another program that ends on the list box.
    bool Drop(const QMimeData* data) {
        // In a scroll area the viewport is the widget under the pointer, so the drag events go
        // there and not to the box itself.
        QWidget* target = w_->mmoList->viewport();
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        // A refused move means that a real drag could not end here, so no drop is sent.
        if (!move.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

private slots:
    void initTestCase() {
        // Pasting relies on the platform's clipboard holding text within the process.
        QApplication::clipboard()->setText(QStringLiteral("probe\r\n"));
        // The CR LF has to come back unchanged, or the rows below would test the clipboard's
        // conversion instead of the box. A failure here makes Qt Test skip the other tests of this
        // class.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("probe\r\n"));
    }

    void init() {
        OpenWindow();
        if (QTest::currentTestFailed()) return;
        w_->mmoList->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(w_->FocusName(), QStringLiteral("mmoList"));
    }

    void pastedText_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QStringList>("lines");
        // CR LF counts as one break: two lines, not three.
        QTest::newRow("CR LF") << "847;2582\r\n848;2583" << QStringList{"847;2582", "848;2583"};
        QTest::newRow("lone CR") << "847;2582\r848;2583\r849;1"
                                 << QStringList{"847;2582", "848;2583", "849;1"};
        QTest::newRow("lone LF") << "847;2582\n848;2583\n849;1"
                                 << QStringList{"847;2582", "848;2583", "849;1"};
        QTest::newRow("mixed breaks")
            << "a;1\r\nb;2\rc;3\nd;4" << QStringList{"a;1", "b;2", "c;3", "d;4"};
        // In this order the two characters are two breaks: LF ends the first line and CR ends an
        // empty second one.
        QTest::newRow("LF CR leaves an empty line")
            << "847;2582\n\r848;2583" << QStringList{"847;2582", "", "848;2583"};
        QTest::newRow("CR LF CR LF leaves an empty line")
            << "847;2582\r\n\r\n848;2583" << QStringList{"847;2582", "", "848;2583"};
        // Breaks separate lines, so two breaks make three lines, the last one empty.
        QTest::newRow("trailing CR LF makes an empty last line")
            << "847;2582\r\n848;2583\r\n"
            << QStringList{"847;2582", "848;2583", ""};
        QTest::newRow("only a CR LF") << "\r\n" << QStringList{"", ""};
        // The document's toPlainText would turn U+00A0 into an ordinary space; reading the blocks'
        // own text shows that it survived.
        QTest::newRow("no-break space kept")
            << QStringLiteral("847\u00A02582") << QStringList{QStringLiteral("847\u00A02582")};
        QTest::newRow("TAB kept") << "847\t2582\r\n848\t2583"
                                  << QStringList{"847\t2582", "848\t2583"};
        QTest::newRow("other spaces and controls kept")
            << QStringLiteral("847\u20032582\v\f;x")
            << QStringList{QStringLiteral("847\u20032582\v\f;x")};
        QTest::newRow("line separator U+2028 kept")
            << QStringLiteral("847;2582\u2028848;2583")
            << QStringList{QStringLiteral("847;2582\u2028848;2583")};
        // The text document would start a new line at these; they stay inside their line.
        QTest::newRow("paragraph separator U+2029 kept in its line")
            << QStringLiteral("847;2582\u2029848;2583")
            << QStringList{QStringLiteral("847;2582\uFFFD848;2583")};
        // Each mark turns into one U+FFFD, so the positions in the line stay the same. The CR LF
        // still splits, and the second line is a single replaced mark.
        QTest::newRow("frame marks U+FDD0 U+FDD1 kept in their line")
            << QStringLiteral("847;2582\uFDD0848\uFDD1;2583\r\n\uFDD1")
            << QStringList{QStringLiteral("847;2582\uFFFD848\uFFFD;2583"),
                           QStringLiteral("\uFFFD")};
        // Only the LF splits here. U+2028 stays, U+2029 becomes U+FFFD, and the one semicolon
        // still parts two fields.
        QTest::newRow("pair line with U+2028 and U+2029 keeps its fields")
            << QStringLiteral("l\u2028s;p\u2029q\nx;y")
            << QStringList{QStringLiteral("l\u2028s;p\uFFFDq"), "x;y"};
        QTest::newRow("U+FFFD itself kept")
            << QStringLiteral("\uFFFD;1") << QStringList{QStringLiteral("\uFFFD;1")};
        QTest::newRow("next line U+0085 kept")
            << QStringLiteral("847;2582\u0085848;2583")
            << QStringList{QStringLiteral("847;2582\u0085848;2583")};
        // This character takes two UTF-16 units, which have to stay together.
        QTest::newRow("outside the BMP kept")
            << QStringLiteral("\U0001F600;1") << QStringList{QStringLiteral("\U0001F600;1")};
        QTest::newRow("blanks at the ends kept")
            << "  847;2582 \r\n\t" << QStringList{"  847;2582 ", "\t"};
    }

    void pastedText() {
        QFETCH(QString, pasted);
        QFETCH(QStringList, lines);
        QApplication::clipboard()->setText(pasted);
        // With everything selected the paste replaces the list instead of adding to it.
        w_->mmoList->selectAll();
        w_->mmoList->paste();
        QCOMPARE(Lines(), lines);
    }

    // The same rows, so a drop has to give exactly the lines a paste gives.
    void droppedText_data() { pastedText_data(); }

    void droppedText() {
        QFETCH(QString, pasted);
        QFETCH(QStringList, lines);
        // A drop inserts at the pointer and replaces nothing, so the box is emptied first.
        w_->mmoList->clear();
        QMimeData data;
        data.setText(pasted);
        QCOMPARE(Drop(&data), true);
        QCOMPARE(Lines(), lines);
    }

    // Whatever the clipboard holds, the box takes its plain text or leaves the list alone.
    void unusualClipboardData_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("lines");
        // The line is in the list and selected when the paste comes, so a paste without usable
        // text must not delete the selection either.
        const QStringList untouched{"847;2582"};
        QTest::newRow("no formats at all") << "none" << untouched;
        QTest::newRow("empty text") << "empty" << untouched;
        QTest::newRow("an image only") << "image" << untouched;
        QTest::newRow("rich text only") << "html" << untouched;
        // FF and FE never occur in UTF-8 and give one U+FFFD each. C3 opens a two-byte sequence
        // that 28 cannot continue, so C3 gives U+FFFD and 28 stays as "(".
        QTest::newRow("invalid UTF-8")
            << "invalid" << QStringList{QStringLiteral("a\uFFFD;b\uFFFD(\uFFFD"), "c;d"};
        QTest::newRow("text and html: the text") << "both" << QStringList{"1;2", "3;4"};
    }

    void unusualClipboardData() {
        QFETCH(QString, kind);
        QFETCH(QStringList, lines);
        // Not deleted here, because the clipboard takes ownership in setMimeData.
        auto* data = new QMimeData;
        if (kind == "empty") data->setText(QString());
        if (kind == "image") data->setImageData(QImage(4, 4, QImage::Format_RGB32));
        if (kind == "html") data->setHtml(QStringLiteral("<b>1;2</b>"));
        if (kind == "invalid")
            data->setData(QStringLiteral("text/plain"), "a\xff;b\xc3\x28\xfe\nc;d");
        if (kind == "both") {
            data->setHtml(QStringLiteral("<b>x;y</b>"));
            data->setText(QStringLiteral("1;2\n3;4"));
        }
        w_->mmoList->setPlainText(QStringLiteral("847;2582"));
        QApplication::clipboard()->setMimeData(data);
        w_->mmoList->selectAll();
        w_->mmoList->paste();
        QCOMPARE(Lines(), lines);
    }

    void tenMegabytesPasteWhole() {
        QString text;
        const int count = 10 * 1024 * 1024 / 16;
        text.reserve(count * 16);
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("%1;%2\n")
                        .arg(i, 7, 10, QLatin1Char('0'))
                        .arg(i % 1000000, 6, 10, QLatin1Char('0'));
        QApplication::clipboard()->setText(text);
        w_->mmoList->selectAll();
        w_->mmoList->paste();
        QVERIFY(ChangeDone());
        const QTextDocument* document = w_->mmoList->document();
        QCOMPARE(document->blockCount(), count + 1);
        QCOMPARE(document->findBlockByNumber(count - 1).text(),
                 QStringLiteral("%1;%2")
                     .arg(count - 1, 7, 10, QLatin1Char('0'))
                     .arg((count - 1) % 1000000, 6, 10, QLatin1Char('0')));
        QCOMPARE(document->toPlainText(), text);
    }

    // A paste of more lines than go in at once goes in in steps: the list becomes exactly the
    // text as a paste at once gives it, whatever its line breaks and whatever it replaces, and
    // one Ctrl+Z takes it back whole. The pieces end after a whole CR LF.
    void aLargePasteGoesInInSteps_data() {
        QTest::addColumn<QString>("lineEnd");
        QTest::addColumn<bool>("overALargeList");
        QTest::newRow("LF, after a line") << "\n" << false;
        QTest::newRow("CR LF, after a line") << "\r\n" << false;
        QTest::newRow("lone CR, after a line") << "\r" << false;
        QTest::newRow("CR LF, over a large selection") << "\r\n" << true;
    }

    void aLargePasteGoesInInSteps() {
        QFETCH(QString, lineEnd);
        QFETCH(bool, overALargeList);
        const QString before = overALargeList ? ManyLines(QStringLiteral("\n")).replace(u';', u',')
                                              : QStringLiteral("847;2582\n");
        w_->mmoList->setPlainText(before + QStringLiteral("end"));
        QTextCursor cursor = w_->mmoList->textCursor();
        cursor.setPosition(int(before.size()));
        if (overALargeList) cursor.setPosition(0, QTextCursor::KeepAnchor);
        w_->mmoList->setTextCursor(cursor);
        const QString pasted = ManyLines(lineEnd);
        QApplication::clipboard()->setText(pasted);
        w_->mmoList->paste();
        QVERIFY(List()->Changing());
        QVERIFY(ChangeDone());
        QString lines = pasted;
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        const QString kept = overALargeList ? QString() : before;
        QCOMPARE(w_->mmoList->toPlainText(), kept + lines + QStringLiteral("end"));
        QCOMPARE(w_->mmoList->textCursor().position(), int(kept.size() + lines.size()));
        QCOMPARE(List()->Marker().Counts().pairs,
                 varnock::TLineCount(2 * TListBox::kLinesAtOnce + TListBox::kLinesAStep / 2 + 1 +
                                     (overALargeList ? 0 : 1)));
        // Ctrl+Z and Ctrl+Shift+Z go in steps as well.
        QVERIFY(InSteps([this] { w_->Key(Qt::Key_Z, Qt::ControlModifier); }));
        QCOMPARE(w_->mmoList->toPlainText(), before + QStringLiteral("end"));
        QVERIFY(InSteps([this] { w_->Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }));
        QCOMPARE(w_->mmoList->toPlainText(), kept + lines + QStringLiteral("end"));
    }

    // Keys and clicks for the list during the steps wait and come in order after them: a key
    // typed goes after the pasted text, where the cursor is then, as its own step of the undo
    // history.
    void inputDuringThePasteComesAfterIt() {
        const QString pasted = ManyLines(QStringLiteral("\n"));
        QApplication::clipboard()->setText(pasted);
        w_->mmoList->paste();
        QVERIFY(List()->Changing());
        // Sent straight to the box, so that no step goes in between.
        const auto key = [this](Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent event(type, key, modifiers, text);
                QApplication::sendEvent(w_->mmoList, &event);
            }
        };
        key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        key(Qt::Key_Home, Qt::ControlModifier, QString());
        key(Qt::Key_End, Qt::NoModifier, QString());
        key(Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
        QVERIFY(List()->Changing());
        QCOMPARE(w_->mmoList->toPlainText().right(1), QStringLiteral("\n"));
        QVERIFY(ChangeDone());
        const QString first = pasted.section(u'\n', 0, 0);
        QTRY_COMPARE(w_->mmoList->document()->firstBlock().text(), first + u'y');
        QCOMPARE(w_->mmoList->toPlainText(), first + u'y' + pasted.mid(first.size()) + "x\n");
        for (int i = 0; i < 3 && w_->mmoList->toPlainText() != pasted; ++i)
            w_->Key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w_->mmoList->toPlainText(), pasted);
        QVERIFY(InSteps([this] { w_->Key(Qt::Key_Z, Qt::ControlModifier); }));
        QCOMPARE(Lines(), QStringList{QString()});
    }

    // Keep these lines of many lines goes in in steps too, one step of the undo history; a
    // paste meanwhile, not the user's, finishes the steps first.
    void keepingManyLinesGoesInInSteps() {
        const QString before = ManyLines(QStringLiteral("\n"));
        w_->mmoList->setPlainText(before);
        QStringList kept = before.split(u'\n').mid(1853);
        kept.removeLast();
        List()->ReplaceLines(kept);
        QVERIFY(List()->Changing());
        QApplication::clipboard()->setText(QStringLiteral("1;2"));
        w_->mmoList->paste();
        QVERIFY(!List()->Changing());
        QCOMPARE(w_->mmoList->toPlainText(), kept.join(u'\n') + QStringLiteral("1;2"));
        w_->mmoList->undo();
        QCOMPARE(Lines(), kept);
        QVERIFY(InSteps([this] { List()->undo(); }));
        QCOMPARE(w_->mmoList->toPlainText(), before);
    }

    void enterAtTheEndAddsAnEmptyLastLine() {
        w_->mmoList->setPlainText(QStringLiteral("847;2582"));
        w_->Key(Qt::Key_End, Qt::ControlModifier);
        w_->Key(Qt::Key_Return);
        // The extra parentheses keep the commas within the braces from splitting the macro's
        // arguments.
        QCOMPARE(Lines(), (QStringList{"847;2582", ""}));
    }

    void enterInsideALineSplitsIt() {
        w_->mmoList->setPlainText(QStringLiteral("847;2582"));
        w_->Key(Qt::Key_Home, Qt::ControlModifier);
        // Four steps from the start pass "847;", so the break falls right after the semicolon.
        for (int i = 0; i < 4; ++i) w_->Key(Qt::Key_Right);
        w_->Key(Qt::Key_Return);
        QCOMPARE(Lines(), (QStringList{"847;", "2582"}));
    }

    void deletingEverythingLeavesOneEmptyLine_data() {
        QTest::addColumn<QString>("before");
        QTest::newRow("one line") << "847;2582";
        // Five lines, the third and the fifth of them empty.
        QTest::newRow("several lines and a trailing break") << "a;1\r\nb;2\r\n\r\nc;3\r\n";
    }

    void deletingEverythingLeavesOneEmptyLine() {
        QFETCH(QString, before);
        QApplication::clipboard()->setText(before);
        w_->mmoList->selectAll();
        w_->mmoList->paste();
        // Without this, a paste that did nothing would let the checks below pass.
        QVERIFY(!w_->mmoList->toPlainText().isEmpty());
        w_->Key(Qt::Key_A, Qt::ControlModifier);
        w_->Key(Qt::Key_Delete);
        // A text document keeps at least one block, so an emptied list reads as one empty line,
        // not as none.
        QCOMPARE(w_->mmoList->document()->blockCount(), 1);
        QCOMPARE(Lines(), QStringList{QString()});
    }

    // A line longer than the list lays out keeps every character: the run's reading, a copy
    // and Ctrl+Z find it as pasted. The cursor stays within what is shown, so keys typed at the
    // end of the paste go there, and every moving key keeps it there.
    void aLongLineIsLaidOutInPartAndKeptWhole() {
        const int shown = TListLayout::kShownOfALine;
        QString junk;
        for (int i = 0; i < 3 * shown; ++i) junk += QChar(char16_t(u'a' + i % 26));
        const QString pasted = QStringLiteral("1;2\n") + junk + QStringLiteral("\n3;4\n") + junk;
        QApplication::clipboard()->setText(pasted);
        w_->mmoList->paste();
        const QStringList lines{"1;2", junk, "3;4", junk};
        QCOMPARE(Lines(), lines);
        const QTextDocument* document = w_->mmoList->document();
        const auto laidOut = [document](int line) {
            const QTextBlock block = document->findBlockByNumber(line);
            (void)document->documentLayout()->blockBoundingRect(block);
            return TListLayout::Shown(block);
        };
        QCOMPARE(laidOut(1), shown + 1);
        QCOMPARE(w_->mmoList->textCursor().positionInBlock(), shown);
        w_->Key(Qt::Key_X);
        QCOMPARE(document->lastBlock().text(), junk.left(shown) + u'x' + junk.mid(shown));
        QCOMPARE(laidOut(3), shown + 2);
        for (const auto& [key, modifiers] :
             {std::pair{Qt::Key_Right, Qt::NoModifier}, std::pair{Qt::Key_End, Qt::NoModifier},
              std::pair{Qt::Key_End, Qt::ControlModifier}, std::pair{Qt::Key_Down, Qt::NoModifier},
              std::pair{Qt::Key_PageDown, Qt::NoModifier},
              std::pair{Qt::Key_Left, Qt::ControlModifier}}) {
            w_->Key(key, modifiers);
            QVERIFY2(w_->mmoList->textCursor().positionInBlock() <= shown,
                     qPrintable(QKeySequence(key | modifiers).toString()));
        }
        w_->mmoList->undo();
        QCOMPARE(Lines(), lines);
        // Everything selected goes, the part not shown with it, and comes back whole.
        w_->Key(Qt::Key_A, Qt::ControlModifier);
        w_->Key(Qt::Key_Delete);
        QCOMPARE(Lines(), QStringList{QString()});
        w_->mmoList->undo();
        QCOMPARE(Lines(), lines);
        QCOMPARE(document->toPlainText(), pasted);
    }

    // Qt's own relayout at a change of width is left out: a line shown after the box grows or
    // shrinks breaks at the new width.
    void linesFollowTheBoxsWidth() {
        w_->mmoList->setPlainText(QStringLiteral("1;2\n") + QString(400, QChar(u'x')));
        const QTextBlock block = w_->mmoList->document()->lastBlock();
        const auto laidOutTo = [this, &block] {
            QApplication::processEvents();
            return block.layout()->lineCount() == 0 ? 0.0 : block.layout()->lineAt(0).width();
        };
        for (const int change : {+200, -300}) {
            const int before = w_->mmoList->viewport()->width();
            w_->form.resize(w_->form.width() + change, w_->form.height());
            QTRY_VERIFY(w_->mmoList->viewport()->width() != before);
            const qreal width =
                w_->mmoList->viewport()->width() - 2 * w_->mmoList->document()->documentMargin();
            QTRY_VERIFY2(std::abs(laidOutTo() - width) < 1,
                         qPrintable(QStringLiteral("%1 against %2").arg(laidOutTo()).arg(width)));
        }
        QCOMPARE(Lines(), (QStringList{"1;2", QString(400, QChar(u'x'))}));
    }

    // A key or the context menu's Cut or Delete over a selection of more lines than go in at
    // once goes in in steps, as does its Ctrl+Z, which gives back exactly the text before it.
    void aKeyOverALargeSelectionGoesInInSteps_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("replacement");
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << QString() << QString();
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier) << QString()
                                << QString();
        QTest::newRow("typing over it") << int(Qt::Key_Q) << 0 << QString() << QStringLiteral("q");
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << QString() << QStringLiteral("\n");
        QTest::newRow("the menu's Cut") << 0 << 0 << "edit-cut" << QString();
        QTest::newRow("the menu's Delete") << 0 << 0 << "edit-delete" << QString();
    }

    void aKeyOverALargeSelectionGoesInInSteps() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, menu);
        QFETCH(QString, replacement);
        const QString before = QStringLiteral("847;2582\n") + JustTooManyLines();
        w_->mmoList->setPlainText(before + QStringLiteral("end"));
        QTextCursor cursor = w_->mmoList->textCursor();
        cursor.setPosition(9);
        cursor.setPosition(int(before.size()), QTextCursor::KeepAnchor);
        w_->mmoList->setTextCursor(cursor);
        QApplication::clipboard()->clear();
        QAction* const action = menu.isEmpty() ? nullptr : MenuAction(qPrintable(menu));
        QVERIFY(menu.isEmpty() || action);
        QVERIFY(InSteps([&] {
            if (action)
                action->trigger();
            else
                w_->Key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }));
        const QString after = QStringLiteral("847;2582\n") + replacement + QStringLiteral("end");
        QCOMPARE(w_->mmoList->toPlainText(), after);
        if (key == Qt::Key_X || menu == QLatin1String("edit-cut"))
            QCOMPARE(QApplication::clipboard()->text(), before.mid(9));
        QVERIFY(InSteps([this] { w_->Key(Qt::Key_Z, Qt::ControlModifier); }));
        QCOMPARE(w_->mmoList->toPlainText(), before + QStringLiteral("end"));
    }

    // Qt's history after a change in steps comes first, and Ctrl+Z then takes the change back;
    // the context menu's Undo and Redo do as the keys. An edit after Ctrl+Z leaves nothing to
    // bring back, and a list set anew leaves nothing to take back.
    void theHistoryAroundAChangeInSteps() {
        const QString pasted = JustTooManyLines();
        QApplication::clipboard()->setText(pasted);
        w_->mmoList->paste();
        QVERIFY(ChangeDone());
        w_->Key(Qt::Key_X);
        QVERIFY(AtOnce([this] { w_->Key(Qt::Key_Z, Qt::ControlModifier); }));
        QCOMPARE(w_->mmoList->toPlainText(), pasted);
        QAction* const undo = MenuAction("edit-undo");
        QVERIFY(undo);
        QVERIFY(undo->isEnabled());
        QVERIFY(InSteps([undo] { undo->trigger(); }));
        QCOMPARE(Lines(), QStringList{QString()});
        QTRY_VERIFY(!w_->mmoList->findChild<QMenu*>());
        QAction* const redo = MenuAction("edit-redo");
        QVERIFY(redo);
        QVERIFY(redo->isEnabled());
        QVERIFY(InSteps([redo] { redo->trigger(); }));
        QCOMPARE(w_->mmoList->toPlainText(), pasted);
        QVERIFY(InSteps([this] { w_->Key(Qt::Key_Z, Qt::ControlModifier); }));
        w_->Key(Qt::Key_Y);
        QVERIFY(AtOnce([this] { w_->Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }));
        QCOMPARE(w_->mmoList->toPlainText(), QStringLiteral("y"));
        w_->Key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Lines(), QStringList{QString()});
        w_->Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w_->mmoList->toPlainText(), QStringLiteral("y"));
        w_->mmoList->setPlainText(QStringLiteral("1;2"));
        QVERIFY(AtOnce([this] { w_->Key(Qt::Key_Z, Qt::ControlModifier); }));
        QCOMPARE(w_->mmoList->toPlainText(), QStringLiteral("1;2"));
    }

    // A change of a megabyte or more is undone whole, and lets go of the history before it;
    // smaller edits keep theirs.
    void aLargeChangeIsUndoneExactly() {
        QString large;
        for (int i = 0; large.size() < (1 << 20); ++i)
            large += QStringLiteral("%1;%2\n").arg(1000000 + i).arg(i % 977);
        w_->mmoList->setPlainText(QStringLiteral("847;2582"));
        w_->Key(Qt::Key_End, Qt::ControlModifier);
        w_->Key(Qt::Key_Return);
        QApplication::clipboard()->setText(large);
        w_->mmoList->paste();
        QCOMPARE(w_->mmoList->toPlainText(), QStringLiteral("847;2582\n") + large);
        w_->mmoList->undo();
        QCOMPARE(w_->mmoList->toPlainText(), QStringLiteral("847;2582\n"));
        QVERIFY(!w_->mmoList->document()->isUndoAvailable());
        w_->mmoList->redo();
        QCOMPARE(w_->mmoList->toPlainText(), QStringLiteral("847;2582\n") + large);
        // Emptied, then pasted into: Ctrl+Z empties the list again.
        w_->Key(Qt::Key_A, Qt::ControlModifier);
        w_->Key(Qt::Key_Delete);
        QCOMPARE(Lines(), QStringList{QString()});
        w_->mmoList->paste();
        QCOMPARE(w_->mmoList->toPlainText(), large);
        w_->mmoList->undo();
        QCOMPARE(Lines(), QStringList{QString()});
        w_->mmoList->redo();
        QCOMPARE(w_->mmoList->toPlainText(), large);
        // A small edit after it is a step of its own.
        w_->Key(Qt::Key_Home, Qt::ControlModifier);
        w_->Key(Qt::Key_Z);
        w_->mmoList->undo();
        QCOMPARE(w_->mmoList->toPlainText(), large);
    }
};

}  // namespace

// The class is in an unnamed namespace, so other files get it only through this function, as a
// QObject that the caller owns.
std::unique_ptr<QObject> MakeLinesTest() {
    return std::make_unique<TLinesTest>();
}

#include "LinesTest.moc"
