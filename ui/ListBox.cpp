#include "ListBox.h"

#include <QMimeData>

QString WithoutTextDocumentBreaks(QString text) {
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1))
            c = QChar::ReplacementCharacter;
    return text;
}

bool TListBox::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}

void TListBox::insertFromMimeData(const QMimeData* source) {
    if (!source || isReadOnly()) return;
    const QString text = source->text();
    if (text.isEmpty()) return;
    insertPlainText(WithoutTextDocumentBreaks(text));
    ensureCursorVisible();
}
