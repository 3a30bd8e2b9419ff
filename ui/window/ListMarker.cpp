#include "ListMarker.h"

#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolTip>
#include <optional>
#include <utility>
#include <vector>

#include "HiddenCharacters.h"
#include "ListBox.h"

namespace {

// The lines of a range of blocks, read in one go: a block's own text costs a search of the
// document each, which a paste of many lines would pay for every line. The document keeps a
// paragraph separator between blocks and none inside one.
class TRangeLines : public varnock::TLineSource {
public:
    TRangeLines(const QTextDocument& document, const QTextBlock& first, const QTextBlock& last)
        : first_(varnock::TLineCount(first.blockNumber())),
          count_(varnock::TLineCount(document.blockCount())) {
        // The whole raw text is copied in one piece, a selection's fragment by fragment.
        const qsizetype from = first.position();
        const qsizetype to = last.position() + last.length() - 1;
        if (to - from > document.characterCount() / 2) {
            text_ = document.toRawText();
        } else {
            QTextCursor range(first);
            range.setPosition(int(to), QTextCursor::KeepAnchor);
            text_ = range.selectedText();
            offset_ = from;
        }
        starts_.push_back(from - offset_);
        for (qsizetype i = from - offset_; i < to - offset_; ++i)
            if (text_[i] == QChar::ParagraphSeparator) starts_.push_back(i + 1);
        starts_.push_back(to - offset_ + 1);
    }

    // One line for each block of the range: nothing else is read.
    bool Whole(int blocks) const { return starts_.size() == std::size_t(blocks) + 1; }

    varnock::TLineCount LineCount() const override { return count_; }
    std::u16string Line(varnock::TLineCount index) const override {
        const std::size_t k = index - first_;
        const auto* data = reinterpret_cast<const char16_t*>(text_.utf16());
        return std::u16string(data + starts_[k], data + starts_[k + 1] - 1);
    }

private:
    const varnock::TLineCount first_;
    const varnock::TLineCount count_;
    QString text_;
    // The document position of text_'s first character.
    qsizetype offset_ = 0;
    std::vector<qsizetype> starts_;
};

// The lines of a text about to be inserted, from the text itself: reading a paste of many
// lines back from the document would cost as much again. Its first and last lines join what
// stood in the list around it, so those two, and any line past it, come from the document.
class TInsertedLines : public varnock::TLineSource {
public:
    TInsertedLines(const QTextDocument& document, varnock::TLineCount first, const QString& text)
        : blocks_(document), first_(first), text_(text) {
        // The document's line breaks: CR LF, a lone CR, a lone LF.
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c != u'\r' && c != u'\n') continue;
            pieces_.push_back({start, i});
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
                ++crLfs_;
            }
            start = i + 1;
        }
        pieces_.push_back({start, text.size()});
    }

    int Lines() const { return int(pieces_.size()); }
    qsizetype FirstLineLength() const { return pieces_.front().second; }
    // In the document a CR LF is one block separator.
    qsizetype LengthInDocument() const {
        return pieces_.back().second - pieces_.front().first - crLfs_;
    }

    varnock::TLineCount LineCount() const override { return blocks_.LineCount(); }
    std::u16string Line(varnock::TLineCount index) const override {
        const std::size_t k = index - first_;
        if (index <= first_ || k + 1 >= pieces_.size()) return blocks_.Line(index);
        const auto* data = reinterpret_cast<const char16_t*>(text_.utf16());
        return std::u16string(data + pieces_[k].first, data + pieces_[k].second);
    }

private:
    const TDocumentLines blocks_;
    const varnock::TLineCount first_;
    const QString& text_;
    std::vector<std::pair<qsizetype, qsizetype>> pieces_;
    qsizetype crLfs_ = 0;
};

QTextEdit::ExtraSelection Selection(const QTextBlock& block, int from, int length,
                                    const QTextCharFormat& format) {
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + from);
    cursor.setPosition(block.position() + from + length, QTextCursor::KeepAnchor);
    return {cursor, format};
}

}  // namespace

varnock::TLineCount TDocumentLines::LineCount() const {
    return varnock::TLineCount(document_.blockCount());
}

std::u16string TDocumentLines::Line(varnock::TLineCount index) const {
    return document_.findBlockByNumber(int(index)).text().toStdU16String();
}

TListMarker::TListMarker(QPlainTextEdit& box)
    : QObject(&box), box_(box), viewport_(box.viewport()) {
    QTextDocument& document = *box.document();
    // A line is laid out left to right even when it starts with a right-to-left letter, so a
    // pair reads in the order it is sent. Qt still follows embeddings and overrides within a
    // line: those are marked.
    QTextOption option = document.defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    document.setDefaultTextOption(option);
    lines_ = document.blockCount();
    marks_.Replace(0, 0, varnock::TLineCount(lines_), TDocumentLines(document));
    connect(&document, &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { Changed(position, added); });
    showVisible_.setSingleShot(true);
    showVisible_.setInterval(0);
    connect(&showVisible_, &QTimer::timeout, this, &TListMarker::ShowVisible);
    connect(box.verticalScrollBar(), &QScrollBar::valueChanged, &showVisible_,
            qOverload<>(&QTimer::start));
    viewport_->installEventFilter(this);
}

// The blocks from the one that holds `position` to the one that holds the character after the
// added text are the new lines; as many old ones went, less the change in count. A block too
// many at the end is read again harmlessly, so the document's occasional count of an extra
// character at its end does no harm.
void TListMarker::Changed(int position, int added) {
    const QTextDocument& document = *box_.document();
    const int count = document.blockCount();
    const QTextBlock firstBlock = document.findBlock(position);
    QTextBlock lastBlock = document.findBlock(position + added);
    if (!lastBlock.isValid()) lastBlock = document.lastBlock();
    const int first = firstBlock.blockNumber();
    const int newLines = lastBlock.blockNumber() - first + 1;
    const int oldLines = newLines - (count - lines_);
    const varnock::TListCounts before = marks_.Counts();
    const auto replace = [&](const varnock::TLineSource& lines) {
        marks_.Replace(varnock::TLineCount(first), varnock::TLineCount(oldLines),
                       varnock::TLineCount(newLines), lines);
    };
    // A few lines are read block by block; many from the text that is being inserted, or
    // else in one go.
    constexpr int kFewLines = 16;
    const QString* inserting = std::exchange(inserting_, nullptr);
    if (first < 0 || oldLines < 0 || first + oldLines > lines_) {
        marks_.Replace(0, varnock::TLineCount(lines_), varnock::TLineCount(count),
                       TDocumentLines(document));
    } else if (newLines <= kFewLines) {
        replace(TDocumentLines(document));
    } else {
        std::optional<TInsertedLines> inserted;
        if (inserting) inserted.emplace(document, varnock::TLineCount(first), *inserting);
        // The text starts where the change does: the first block ends with its first line.
        if (inserted && added >= inserted->LengthInDocument() && inserted->Lines() <= newLines &&
            firstBlock.position() + firstBlock.length() - 1 ==
                position + inserted->FirstLineLength()) {
            replace(*inserted);
        } else if (const TRangeLines range(document, firstBlock, lastBlock);
                   range.Whole(newLines)) {
            replace(range);
        } else {
            replace(TDocumentLines(document));
        }
    }
    lines_ = count;
    showVisible_.start();
    if (marks_.Counts() != before) emit CountsChanged();
}

void TListMarker::Inserting(const QString* text) {
    inserting_ = text;
}

QString TListMarker::LineToolTip(int line) const {
    const QTextBlock block = box_.document()->findBlockByNumber(line);
    if (!block.isValid()) return {};
    const std::u16string text = block.text().toStdU16String();
    return QString::fromStdU16String(varnock::LineMarkText(Mark(line), text));
}

// Skipped lines are greyed with a wavy underline, as a spell checker marks a word; a repeat
// gets a dotted underline, a key that is no number a dashed one under the key. The shape
// tells them apart where the colour does not. A line with a hidden character gets a tinted
// background, and a bar where each one stands (PaintHidden).
void TListMarker::ShowVisible() {
    const QPalette palette = box_.palette();
    QTextCharFormat skipped;
    skipped.setForeground(palette.color(QPalette::PlaceholderText));
    skipped.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    skipped.setUnderlineColor(palette.color(QPalette::PlaceholderText));
    QTextCharFormat repeat;
    repeat.setUnderlineStyle(QTextCharFormat::DotLine);
    repeat.setUnderlineColor(palette.color(QPalette::Link));
    QTextCharFormat notNumber;
    notNumber.setUnderlineStyle(QTextCharFormat::DashUnderline);
    notNumber.setUnderlineColor(QColor(0xC0, 0x60, 0x00));
    QTextCharFormat hidden;
    hidden.setBackground(QColor(0xC0, 0x60, 0x00, 0x30));
    hidden.setProperty(QTextFormat::FullWidthSelection, true);

    QList<QTextEdit::ExtraSelection> selections;
    QList<int> hiddenAt;
    const QWidget& view = *box_.viewport();
    QTextBlock block = box_.cursorForPosition(QPoint(0, 0)).block();
    const int last = box_.cursorForPosition(QPoint(0, view.height())).block().blockNumber();
    for (; block.isValid() && block.blockNumber() <= last; block = block.next()) {
        const varnock::TLineMark mark = Mark(block.blockNumber());
        if (!mark.Shown()) continue;
        const int length = block.length() - 1;
        if (mark.hidden) {
            selections << Selection(block, 0, 0, hidden);
            // Only where the line is shown: a line of binary junk holds one in every few.
            const int shown = TListLayout::Shown(block);
            const std::u16string text = block.text().left(shown).toStdU16String();
            for (const auto& c : varnock::HiddenCharactersOf(text))
                hiddenAt << block.position() + int(c.at);
        }
        if (mark.kind == varnock::TLineKind::Skipped) {
            selections << Selection(block, 0, length, skipped);
            continue;
        }
        if (mark.sameAs) selections << Selection(block, 0, length, repeat);
        if (mark.NotNumber()) {
            const auto pair = varnock::PairFromLine(block.text().toStdU16String());
            const int term = pair ? int(pair->termKey.size()) : 0;
            // An empty key has no characters: its separator stands for it.
            if (mark.termNotNumber) selections << Selection(block, 0, std::max(term, 1), notNumber);
            if (mark.objectNotNumber)
                selections << Selection(block, term + (length > term + 1 ? 1 : 0),
                                        std::max(length - term - 1, 1), notNumber);
        }
    }
    box_.setExtraSelections(selections);
    if (hiddenAt != hiddenAt_) {
        hiddenAt_ = hiddenAt;
        viewport_->update();
    }
}

void TListMarker::PaintHidden() {
    if (hiddenAt_.isEmpty()) return;
    QPainter painter(viewport_);
    const QColor bar(0xC0, 0x60, 0x00);
    QTextCursor at(box_.document());
    for (const int position : std::as_const(hiddenAt_)) {
        if (position >= box_.document()->characterCount()) continue;
        at.setPosition(position);
        const QRect cursor = box_.cursorRect(at);
        painter.fillRect(QRect(cursor.left() - 1, cursor.top(), 2, cursor.height()), bar);
    }
}

int TListMarker::LineAt(QPoint inViewport, QRect* area) const {
    const QTextBlock block = box_.cursorForPosition(inViewport).block();
    if (!block.isValid()) return -1;
    // Below the last line the nearest block is no line under the pointer.
    QTextCursor end(block);
    end.movePosition(QTextCursor::EndOfBlock);
    const int top = box_.cursorRect(QTextCursor(block)).top();
    const int bottom = box_.cursorRect(end).bottom();
    if (inViewport.y() < top || inViewport.y() > bottom) return -1;
    *area = QRect(0, top, box_.viewport()->width(), bottom - top + 1);
    return block.blockNumber();
}

bool TListMarker::eventFilter(QObject* watched, QEvent* event) {
    // The viewport has events while the box around it is destroyed: the box is not asked.
    if (watched == viewport_) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            showVisible_.start();
        } else if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            QRect area;
            const int line = LineAt(help->pos(), &area);
            const QString text = line < 0 ? QString() : LineToolTip(line);
            if (!text.isEmpty()) {
                QToolTip::showText(help->globalPos(), text, viewport_, area);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
