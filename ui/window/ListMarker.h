#pragma once

#include <QList>
#include <QObject>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

#include "ListMarks.h"

// A document's blocks as the lines of a list, each read as it stands when asked for.
class TDocumentLines : public varnock::TLineSource {
public:
    explicit TDocumentLines(const QTextDocument& document) : document_(document) {}

    varnock::TLineCount LineCount() const override;
    std::u16string Line(varnock::TLineCount index) const override;

private:
    const QTextDocument& document_;
};

// Marks the lines of a list box that a run will skip, send twice, or send with a key that is
// no number, or that hold a character that shows as nothing or turns the line round, and
// keeps their counts. The box lays its lines out left to right, whatever their letters. A view
// only: the marks are extra selections, which leave the text and its undo history alone, and only
// the lines in view get them, so that a long list pastes and types as fast as without. Each marked
// line's tooltip says why.
class TListMarker : public QObject {
    Q_OBJECT

public:
    explicit TListMarker(QPlainTextEdit& box);

    const varnock::TListCounts& Counts() const { return marks_.Counts(); }
    varnock::TLineMark Mark(int line) const { return marks_.Mark(varnock::TLineCount(line)); }
    // Why the line is marked; empty for a line without a mark.
    QString LineToolTip(int line) const;

    // The text that the next change of the document inserts, as it goes in; nullptr once it
    // is in. Saves reading a long paste back from the document.
    void Inserting(const QString* text);

    // A bar on the viewport where each hidden character of a line in view stands, as the
    // character itself shows as nothing; called by the box after it painted its text.
    void PaintHidden();

signals:
    void CountsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Changed(int position, int added);
    void ShowVisible();
    // The line under a point of the viewport, and the area it covers; -1 for none.
    int LineAt(QPoint inViewport, QRect* area) const;

    QPlainTextEdit& box_;
    QWidget* const viewport_;
    varnock::TListMarks marks_;
    int lines_ = 0;
    const QString* inserting_ = nullptr;
    QTimer showVisible_;
    // The document positions of the hidden characters in view.
    QList<int> hiddenAt_;
};
