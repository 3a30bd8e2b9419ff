#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include "ListMarker.h"

// Qt's text document starts a new line at U+2029, U+FDD0 and U+FDD1 as well as at CR and LF.
// Only CR, LF and CR LF divide the list, so these become U+FFFD and stay inside their line.
QString WithoutTextDocumentBreaks(QString text);

// The list box. It marks the lines that a run will skip or send twice (TListMarker). It
// takes pasted and dropped text as plain text only, read from the source once: Qt's own paste
// crashes on data without formats, such as an X clipboard whose owner has quit, and would
// break lines at characters that are no line breaks.
class TListBox : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TListBox(QWidget* parent = nullptr);

    // The marks of the lines a run will skip or send twice, and their counts.
    const TListMarker& Marker() const { return *marker_; }
    TListMarker& Marker() { return *marker_; }

    // The list becomes exactly these lines, in one step that Ctrl+Z takes back whole.
    void ReplaceLines(const QStringList& lines);

    // The tooltip given to the box: shown wherever no line has a tooltip of its own, and read
    // by a screen reader as the box's description only while the list is empty, where it is
    // the placeholder too. Qt would read a widget's tooltip as its description throughout.
    QString Hint() const { return hint_; }

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void DescribeForScreenReader();

    TListMarker* marker_;
    QString hint_;
};
