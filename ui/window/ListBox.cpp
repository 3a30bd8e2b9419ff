#include "ListBox.h"

#include <QHelpEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>

QString WithoutTextDocumentBreaks(QString text) {
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1))
            c = QChar::ReplacementCharacter;
    return text;
}

TListBox::TListBox(QWidget* parent) : QPlainTextEdit(parent), marker_(new TListMarker(*this)) {
    // A pair's line never wraps; a line of a megabyte without a space would, and the layout's
    // search for a word to break it at made a paste of one take 35 s. Breaking anywhere is
    // linear and shows the line whole.
    setWordWrapMode(QTextOption::WrapAnywhere);
    connect(document(), &QTextDocument::contentsChanged, this, &TListBox::DescribeForScreenReader);
}

bool TListBox::event(QEvent* event) {
    // The tooltip moves to the hint: the widget's own would be its description for good.
    if (event->type() == QEvent::ToolTipChange && !toolTip().isEmpty()) {
        hint_ = toolTip();
        setToolTip(QString());
        DescribeForScreenReader();
    }
    return QPlainTextEdit::event(event);
}

bool TListBox::viewportEvent(QEvent* event) {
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
}

void TListBox::DescribeForScreenReader() {
    const QString description = document()->isEmpty() ? hint_ : QString();
    if (accessibleDescription() != description) setAccessibleDescription(description);
}

bool TListBox::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}

void TListBox::insertFromMimeData(const QMimeData* source) {
    if (!source || isReadOnly()) return;
    const QString text = source->text();
    if (text.isEmpty()) return;
    const QString inserted = WithoutTextDocumentBreaks(text);
    marker_->Inserting(&inserted);
    insertPlainText(inserted);
    marker_->Inserting(nullptr);
    ensureCursorVisible();
}

void TListBox::ReplaceLines(const QStringList& lines) {
    // setPlainText would empty the undo history along with the list.
    const QString text = lines.join(u'\n');
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    marker_->Inserting(&text);
    cursor.insertText(text);
    cursor.endEditBlock();
    marker_->Inserting(nullptr);
    setTextCursor(cursor);
}
