#include "ListBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "ListMarks.h"

namespace {

// A change of at least this many characters (a paste or a removal of about 70,000 pairs, Keep
// these lines of as many) lets go of the undo history before it, so that the history holds one
// large change at most: Ctrl+Z still takes that change back exactly. An empty list is cleared
// outright first, which hands back the text that Qt's document keeps for undoing (it never
// compacts it while undo is on), and the blocks and layouts of every line that was in it.
constexpr qsizetype kLargeChange = 1 << 20;

// The fewest lines in a piece of a change in steps: a slow machine still gets through a million
// in a few hundred turns.
constexpr int kLeastAStep = 1000;

// Where the piece of `text` from `from` with `lines` line breaks ends: after its last break, a
// CR LF being one, as the document reads them, so that no piece ends between CR and LF.
qsizetype PieceEnd(const QString& text, qsizetype from, qsizetype lines) {
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        if (--lines == 0) return i + 1;
    }
    return text.size();
}

// Whether replacing the selection of `replaced` with `text` removes and adds more than `most`
// lines in all; the text is read only as far as that.
bool MoreLinesThan(const QString& text, const QTextCursor& replaced, qsizetype most) {
    const QTextDocument& document = *replaced.document();
    const qsizetype removed = document.findBlock(replaced.selectionEnd()).blockNumber() -
                              document.findBlock(replaced.selectionStart()).blockNumber();
    return removed >= most || PieceEnd(text, 0, most - removed) < text.size();
}

// The document's text of a selection, its line breaks as the list's.
QString SelectedLines(const QTextCursor& cursor) {
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// What a key puts in place of a selection; nothing for a key that leaves it alone.
std::optional<QString> ReplacementOf(const QKeyEvent& event) {
    if (event.matches(QKeySequence::Cut) || event.key() == Qt::Key_Delete ||
        event.key() == Qt::Key_Backspace)
        return QString();
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) return QStringLiteral("\n");
    if (!event.text().isEmpty() && event.text().front().isPrint() &&
        !(event.modifiers() & Qt::ControlModifier))
        return event.text();
    return std::nullopt;
}

// Input that would act on the list; the rest (paint, wheel, a pointer's hover) goes on.
bool IsInputForTheList(const QEvent& event) {
    switch (event.type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
            return true;
        case QEvent::MouseMove:
            return static_cast<const QMouseEvent&>(event).buttons() != Qt::NoButton;
        default:
            return false;
    }
}

}  // namespace

int TListLayout::Shown(const QTextBlock& block) {
    const QTextLayout* const layout = block.layout();
    if (layout->lineCount() == 0) return std::min(block.length() - 1, kShownOfALine);
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    return last.textStart() + last.textLength();
}

int TListLayout::ToLayOut(const QTextBlock& block) const {
    const int cursor = box_.textCursor().position() - block.position();
    // Qt finds a line for a position before its end: the one at the end of the shown part too.
    return (cursor >= 0 && cursor < block.length() ? std::max(kShownOfALine, cursor)
                                                   : kShownOfALine) +
           1;
}

// Every block is laid out here, never by Qt's layoutBlock: that one, when the line it laid out
// was the widest and is no more, asks every line of the list for its width, which makes a
// layout for each (a million lines: 264 MB and 0.2 s, at a key typed in the first line).
QRectF TListLayout::blockBoundingRect(const QTextBlock& block) const {
    if (block.isValid()) {
        const int characters = ToLayOut(block);
        const QTextLayout& layout = *block.layout();
        // Qt keeps a line's width in 64ths of a pixel.
        if (layout.lineCount() == 0 || std::abs(layout.lineAt(0).width() - LineWidth()) > 0.5 ||
            Shown(block) < std::min(characters, block.length() - 1))
            LayOut(block, characters);
    }
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

void TListLayout::SetWidth(qreal width) {
    if (width == width_) return;
    width_ = width;
    emit update(QRectF(0., -document()->documentMargin(), 1000000000., 1000000000.));
}

qreal TListLayout::LineWidth() const {
    const qreal width = width_ > 0 ? width_ : frameBoundingRect(nullptr).width();
    return (width > 0 ? width : qreal(INT_MAX)) - 2 * document()->documentMargin();
}

// Qt's own layout of a block (QPlainTextDocumentLayout::layoutBlock), line by line to the
// width, up to `characters`. Qt still finds the scripts and the break opportunities of the
// whole line, about a third of laying out a line of Latin letters whole.
void TListLayout::LayOut(const QTextBlock& block, int characters) const {
    const QTextDocument& doc = *document();
    QTextLayout& layout = *block.layout();
    layout.clearLayout();
    layout.setTextOption(doc.defaultTextOption());
    // Qt would drop what it found of a long line once laid out, and find it again for the
    // cursor and each paint.
    layout.setCacheEnabled(block.length() - 1 > kShownOfALine);
    const qreal margin = doc.documentMargin();
    const qreal width = LineWidth();
    layout.beginLayout();
    qreal height = 0;
    for (int laid = 0; laid < characters;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        if (line.textStart() + line.textLength() > characters)
            line.setNumColumns(characters - line.textStart(), width);
        line.setPosition(QPointF(margin, height));
        height += line.height();
        if (line.leading() < 0) height += std::ceil(line.leading());
        laid = line.textStart() + line.textLength();
    }
    layout.endLayout();
    const int before = doc.lineCount();
    QTextBlock(block).setLineCount(block.isVisible() ? layout.lineCount() : 0);
    if (doc.lineCount() != before)
        emit const_cast<TListLayout*>(this)->documentSizeChanged(documentSize());
}

// A change within one block lays it out again here, as Qt's own would; every other change goes
// to Qt, which only clears the layouts of the blocks it touched, and blockBoundingRect lays
// them out when they are shown. Qt's count of blocks follows every change that alters it.
void TListLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    const QTextDocument& doc = *document();
    const int blocks = std::exchange(blocks_, doc.blockCount());
    const QTextBlock block = doc.findBlock(from);
    if (blocks != doc.blockCount() || !block.isValid() ||
        doc.findBlock(std::max(0, from + charsRemoved + charsAdded - 1)) != block) {
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        return;
    }
    LayOut(block, ToLayOut(block));
    emit update(QRectF(0., -doc.documentMargin(), 1000000000., 1000000000.));
}

QString WithoutTextDocumentBreaks(QString text) {
    // Looked for first: writing to the text would copy it, tens of megabytes for a long paste.
    const auto isBreak = [](QChar c) {
        return c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
    };
    if (std::none_of(text.cbegin(), text.cend(), isBreak)) return text;
    for (QChar& c : text)
        if (isBreak(c)) c = QChar::ReplacementCharacter;
    return text;
}

// The document comes first: the marker sets its text option.
TListBox::TListBox(QWidget* parent) : QPlainTextEdit(parent) {
    // Made once every member is: the new document's events come to event() at once.
    auto* const list = new QTextDocument(this);
    layout_ = new TListLayout(list, *this);
    list->setDocumentLayout(layout_);
    setDocument(list);
    marker_ = new TListMarker(*this);
    // A pair's line never wraps; a line of a megabyte without a space would, and the layout's
    // search for a word to break it at made a paste of one take 35 s. Breaking anywhere is
    // linear.
    setWordWrapMode(QTextOption::WrapAnywhere);
    // A scroll bar that comes with a long paste narrows the text: the list's layout follows, as
    // it does a resize (resizeEvent), but the bar stays so as not to shift the text.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(document(), &QTextDocument::contentsChanged, this, &TListBox::DescribeForScreenReader);
    connect(document(), &QTextDocument::contentsChange, this, &TListBox::ForgetTakeBack);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &TListBox::KeepCursorShown);
    stepTimer_.setInterval(0);
    connect(&stepTimer_, &QTimer::timeout, this, &TListBox::Step);
}

TListBox::~TListBox() = default;

// The cursor stays where the text is shown, which a key, Ctrl+End or the end of a paste could
// take past the shown part of a long line: there it goes to the end of that part, and the text
// typed goes where it is seen. Of a selection (Ctrl+A) the end that moves is put where it is
// shown; one within what is not shown stays, and Qt lays the line out that far.
void TListBox::KeepCursorShown() {
    const auto notShown = [this](int position) {
        const QTextBlock block = document()->findBlock(position);
        return position - block.position() > TListLayout::kShownOfALine;
    };
    QTextCursor cursor = textCursor();
    if (!notShown(cursor.position())) return;
    const int anchor = cursor.anchor();
    const int position = cursor.position();
    if (anchor == position) {
        cursor.setPosition(cursor.block().position() + TListLayout::kShownOfALine);
    } else if (!notShown(anchor)) {
        cursor.setPosition(position);
        cursor.setPosition(anchor, QTextCursor::KeepAnchor);
    } else {
        return;
    }
    setTextCursor(cursor);
}

bool TListBox::event(QEvent* event) {
    if (Held(this, event)) return true;
    // The tooltip moves to the hint: the widget's own would be its description for good.
    if (event->type() == QEvent::ToolTipChange && !toolTip().isEmpty()) {
        hint_ = toolTip();
        setToolTip(QString());
        DescribeForScreenReader();
    }
    return QPlainTextEdit::event(event);
}

bool TListBox::viewportEvent(QEvent* event) {
    if (Held(viewport(), event)) return true;
    if (event->type() == QEvent::ToolTip && !hint_.isEmpty()) {
        const auto* const help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), hint_, viewport());
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

void TListBox::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    marker_->PaintHidden();
    // After the shown part of a long line, what is left of it, in the placeholder's colour.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF area = blockBoundingGeometry(block).translated(offset);
        if (area.top() > viewport()->height()) break;
        const QTextLayout* const layout = block.layout();
        if (layout->lineCount() == 0) continue;
        const int notShown = block.length() - 1 - TListLayout::Shown(block);
        if (notShown <= 0) continue;
        const QTextLine line = layout->lineAt(layout->lineCount() - 1);
        const QRectF text = line.naturalTextRect().translated(area.topLeft());
        painter.drawText(QRectF(text.right() + 4, text.top(), viewport()->width(), text.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QString::fromStdU16String(varnock::NotShownText(std::size_t(notShown))));
    }
}

void TListBox::DescribeForScreenReader() {
    const QString description = document()->isEmpty() ? hint_ : QString();
    if (accessibleDescription() != description) setAccessibleDescription(description);
}

bool TListBox::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}

// The selection as plain text, the list's lines: Qt's own copies it into a document of its own
// first, for rich text that a list has none of, and does so at every selection on X11 (the
// primary selection): Ctrl+A over a million lines held the window for 2.7 s.
QMimeData* TListBox::createMimeDataFromSelection() const {
    auto* const data = new QMimeData;
    data->setText(SelectedLines(textCursor()));
    return data;
}

void TListBox::insertFromMimeData(const QMimeData* source) {
    if (!source || isReadOnly()) return;
    FinishSteps();
    const QString inserted = WithoutTextDocumentBreaks(source->text());
    if (inserted.isEmpty()) return;
    const QTextCursor cursor = textCursor();
    const qsizetype changed = inserted.size() + cursor.selectionEnd() - cursor.selectionStart();
    if (MoreLinesThan(inserted, cursor, kLinesAtOnce)) {
        StartSteps(cursor, inserted, changed, false);
        return;
    }
    BeforeChange(changed);
    marker_->Inserting(&inserted);
    insertPlainText(inserted);
    marker_->Inserting(nullptr);
    ensureCursorVisible();
    AfterChange(changed);
}

void TListBox::ReplaceLines(const QStringList& lines) {
    FinishSteps();
    // setPlainText would empty the undo history along with the list.
    const QString text = lines.join(u'\n');
    const qsizetype changed = text.size() + document()->characterCount();
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    if (MoreLinesThan(text, cursor, kLinesAtOnce)) {
        StartSteps(cursor, text, changed, true);
        return;
    }
    BeforeChange(changed);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    marker_->Inserting(&text);
    cursor.insertText(text);
    cursor.endEditBlock();
    marker_->Inserting(nullptr);
    setTextCursor(cursor);
    AfterChange(changed);
}

// Qt's history stops here: a change in steps would be one step of it that Qt takes back in one
// go, and the removed text would stay in the document's buffer for it. The box keeps the text
// that takes the change back instead, once.
void TListBox::StartSteps(QTextCursor at, QString text, qsizetype changed, bool cursorToEnd,
                          bool back) {
    BeforeChange(changed);
    takeBack_.reset();
    document()->setUndoRedoEnabled(false);
    const int from = at.selectionStart();
    steps_.emplace(TSteps{.removing = at,
                          .text = std::move(text),
                          .changed = changed,
                          .cursorToEnd = cursorToEnd,
                          .from = from,
                          .back = back});
    stepTimer_.start();
    Step();
}

// The selection goes first, a piece of lines at a time from its end, then the text as many lines
// at a time; a piece takes twice as many lines after a quick one, half as many after a slow one.
// The box's cursor, where the selection was, moves on with each piece, as it does with a paste
// at once.
void TListBox::Step() {
    if (!steps_) return;
    TSteps& steps = *steps_;
    QElapsedTimer took;
    took.start();
    QTextCursor piece(document());
    const QString* inserting = nullptr;
    QString text;
    if (steps.removing.hasSelection()) {
        const int start = steps.removing.selectionStart();
        const int end = steps.removing.selectionEnd();
        const QTextBlock from =
            document()->findBlockByNumber(document()->findBlock(end).blockNumber() - steps.lines);
        piece.setPosition(from.isValid() ? std::max(start, from.position() + from.length() - 1)
                                         : start);
        piece.setPosition(end, QTextCursor::KeepAnchor);
    } else {
        const qsizetype to = PieceEnd(steps.text, steps.inserted, steps.lines);
        text = steps.text.mid(steps.inserted, to - steps.inserted);
        steps.inserted = to;
        piece.setPosition(steps.removing.position());
        inserting = &text;
    }
    piece.beginEditBlock();
    marker_->Inserting(inserting);
    if (inserting) {
        piece.insertText(text);
    } else {
        steps.replaced.push_back(SelectedLines(piece));
        piece.removeSelectedText();
    }
    piece.endEditBlock();
    marker_->Inserting(nullptr);
    if (steps.removing.hasSelection() || steps.inserted < steps.text.size()) {
        const auto ms = std::chrono::milliseconds(took.elapsed());
        if (ms > kStepTime)
            steps.lines = std::max(kLeastAStep, steps.lines / 2);
        else if (ms < kStepTime / 3)
            steps.lines = std::min(kLinesAStep, steps.lines * 2);
        return;
    }

    TSteps done = std::move(steps);
    // An emptied list gives back the blocks and fragments Qt kept room for.
    if (document()->isEmpty()) document()->clear();
    steps_.reset();
    stepTimer_.stop();
    document()->setUndoRedoEnabled(true);
    std::reverse(done.replaced.begin(), done.replaced.end());
    takeBack_ = TTakeBack{.from = done.from,
                          .to = done.removing.position(),
                          .text = done.replaced.join(QString()),
                          .back = !done.back};
    if (done.cursorToEnd)
        setTextCursor(done.removing);
    else
        ensureCursorVisible();
    AfterChange(done.changed);
    for (auto& [receiver, event] : held_)
        if (receiver) QCoreApplication::postEvent(receiver, event.release());
    held_.clear();
    emit ChangeDone();
}

bool TListBox::CanTakeBack(bool back) const {
    if (isReadOnly() || !takeBack_ || takeBack_->back != back) return false;
    return back ? !document()->isUndoAvailable() : !document()->isRedoAvailable();
}

bool TListBox::TakeBack(bool back) {
    FinishSteps();
    if (!CanTakeBack(back)) return false;
    TTakeBack record = std::move(*takeBack_);
    takeBack_.reset();
    QTextCursor at(document());
    at.setPosition(record.from);
    at.setPosition(record.to, QTextCursor::KeepAnchor);
    const qsizetype changed = record.text.size() + record.to - record.from;
    StartSteps(at, std::move(record.text), changed, true, back);
    return true;
}

// Set anew (Qt's history and the box's both empty), or edited after Ctrl+Z of the change in
// steps, which Ctrl+Y then may not bring back over the edit. Qt's own undo and redo of the
// edits after it leave it as it was.
void TListBox::ForgetTakeBack() {
    if (steps_ || !takeBack_) return;
    const QTextDocument& list = *document();
    if ((!list.isUndoAvailable() && !list.isRedoAvailable()) ||
        (!takeBack_->back && list.isUndoAvailable()))
        takeBack_.reset();
}

void TListBox::undo() {
    if (!TakeBack(true)) QPlainTextEdit::undo();
}

void TListBox::redo() {
    if (!TakeBack(false)) QPlainTextEdit::redo();
}

void TListBox::FinishSteps() {
    while (steps_) Step();
}

void TListBox::WaitForChange() {
    if (!steps_) return;
    QEventLoop loop;
    connect(this, &TListBox::ChangeDone, &loop, &QEventLoop::quit);
    loop.exec();
}

// Handed on in order after the steps: a key typed goes where the cursor is then, after the
// paste. A drop cannot wait, as the drag is over by then: it is refused.
bool TListBox::Held(QObject* receiver, QEvent* event) {
    if (!steps_) return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
        event->ignore();
        return true;
    }
    if (!IsInputForTheList(*event)) return false;
    held_.emplace_back(receiver, std::unique_ptr<QEvent>(event->clone()));
    return true;
}

// Ctrl+Z and Ctrl+Y reach the change in steps. A key that replaces a selection (Delete,
// Backspace, Ctrl+X, typing over it) of more lines than go in at once goes in in steps; of a
// megabyte or more, it is a large change.
void TListBox::keyPressEvent(QKeyEvent* event) {
    if ((event->matches(QKeySequence::Undo) && TakeBack(true)) ||
        (event->matches(QKeySequence::Redo) && TakeBack(false))) {
        event->accept();
        return;
    }
    const std::optional<QString> replacement = ReplacementOf(*event);
    if (replacement && ReplaceInSteps(*replacement, event->matches(QKeySequence::Cut))) {
        event->accept();
        return;
    }
    const QTextCursor cursor = textCursor();
    const qsizetype selected = cursor.selectionEnd() - cursor.selectionStart();
    const bool large = replacement && !isReadOnly() && selected >= kLargeChange;
    if (large) BeforeChange(selected);
    QPlainTextEdit::keyPressEvent(event);
    if (large) AfterChange(selected);
}

bool TListBox::ReplaceInSteps(const QString& replacement, bool cut) {
    FinishSteps();
    const QTextCursor cursor = textCursor();
    if (isReadOnly() || !cursor.hasSelection() || !MoreLinesThan(replacement, cursor, kLinesAtOnce))
        return false;
    if (cut) copy();
    StartSteps(cursor, replacement,
               cursor.selectionEnd() - cursor.selectionStart() + replacement.size(), false);
    return true;
}

// Qt's menu, its Undo, Redo, Cut and Delete as the box's keys have them.
void TListBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* const menu = createStandardContextMenu(event->pos());
    const bool inSteps = MoreLinesThan(QString(), textCursor(), kLinesAtOnce);
    for (QAction* const action : menu->actions()) {
        const QString name = action->objectName();
        const bool back = name == QLatin1String("edit-undo");
        if (back || name == QLatin1String("edit-redo")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, back ? &TListBox::undo : &TListBox::redo);
            if (CanTakeBack(back)) action->setEnabled(true);
        } else if (inSteps &&
                   (name == QLatin1String("edit-cut") || name == QLatin1String("edit-delete"))) {
            const bool cut = name == QLatin1String("edit-cut");
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this, cut] { ReplaceInSteps({}, cut); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Qt lays out every line again at a change of width, making a layout for each (a million
// lines: 288 ms and 336 MB): the list's layout takes the width, and lays out a line again when
// it is next shown. Qt gets the event without the change of width.
void TListBox::resizeEvent(QResizeEvent* event) {
    layout_->SetWidth(viewport()->width());
    QResizeEvent height(event->size(), QSize(event->size().width(), event->oldSize().height()));
    QPlainTextEdit::resizeEvent(&height);
}

void TListBox::BeforeChange(qsizetype characters) {
    if (characters < kLargeChange) return;
    // The change in steps lies behind the history let go of.
    takeBack_.reset();
    if (document()->isEmpty())
        document()->clear();
    else
        document()->clearUndoRedoStacks();
}

// What the change let go of (the history, the copies of a paste) goes back to the system: glibc
// keeps freed memory otherwise, and the process stays as large as its largest paste.
void TListBox::AfterChange(qsizetype characters) {
    if (characters < kLargeChange) return;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
