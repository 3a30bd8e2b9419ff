#pragma once

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextCursor>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ListMarker.h"

// Qt's text document starts a new line at U+2029, U+FDD0 and U+FDD1 as well as at CR and LF.
// Only CR, LF and CR LF divide the list, so these become U+FFFD and stay inside their line.
QString WithoutTextDocumentBreaks(QString text);

// The list's layout: Qt's plain one, but a line longer than kShownOfALine characters is laid out
// only as far as that, or as far as the box's cursor in it, as no pair is so long; the rest of
// it stays in the document, where the run, the undo stack and a copy find it, and the box says
// how much is not shown. Qt would lay such a line out whole at every key typed in it.
class TListLayout : public QPlainTextDocumentLayout {
    Q_OBJECT

public:
    static constexpr int kShownOfALine = 10000;

    TListLayout(QTextDocument* document, const QPlainTextEdit& box)
        : QPlainTextDocumentLayout(document), box_(box) {}

    QRectF blockBoundingRect(const QTextBlock& block) const override;
    // The characters of a block that are laid out, and so shown.
    static int Shown(const QTextBlock& block);
    // The width lines are laid out to. Qt's own setTextWidth lays out every line again, with a
    // layout made for each: here a line is laid out again when it is next shown.
    void SetWidth(qreal width);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // How far a long block must be laid out: its shown part, and the cursor in it, as Qt looks
    // for the cursor's line wherever it goes.
    int ToLayOut(const QTextBlock& block) const;
    qreal LineWidth() const;
    void LayOut(const QTextBlock& block, int characters) const;

    const QPlainTextEdit& box_;
    // The document's blocks at the last change.
    int blocks_ = 1;
    qreal width_ = 0;
};

// The list box. It marks the lines that a run will skip or send twice (TListMarker). It
// takes pasted and dropped text as plain text only, read from the source once: Qt's own paste
// crashes on data without formats, such as an X clipboard whose owner has quit, and would
// break lines at characters that are no line breaks.
// A change of more than kLinesAtOnce lines (a paste, Keep these lines, a key that removes or
// types over a selection, and Ctrl+Z or Ctrl+Y of such a change) goes in in steps of at most
// kLinesAStep lines, one at each turn of the event loop, as many as take about kStepTime: Qt
// takes about 2 us to insert a line, and a million would hold the window for 2 s. Meanwhile the
// keys, clicks and context menus meant for the box wait and come in order after the last step, a
// drop is refused, and painting and scrolling go on. Qt undoes a change in one go, so such a change
// is kept out of Qt's undo history: the box keeps what takes it back itself, and Ctrl+Z, once Qt's
// history has nothing before it, takes it back in steps too.
class TListBox : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int kLinesAtOnce = 100000;
    static constexpr int kLinesAStep = 20000;
    static constexpr std::chrono::milliseconds kStepTime{40};

    explicit TListBox(QWidget* parent = nullptr);
    ~TListBox() override;

    // A paste or Keep these lines is still going in, in steps.
    bool Changing() const { return steps_.has_value(); }
    // Returns once the change going in is in, the event loop going on meanwhile.
    void WaitForChange();

    // The marks of the lines a run will skip or send twice, and their counts.
    const TListMarker& Marker() const { return *marker_; }
    TListMarker& Marker() { return *marker_; }

    // The list becomes exactly these lines, in one step that Ctrl+Z takes back whole.
    void ReplaceLines(const QStringList& lines);

    // The tooltip given to the box: shown wherever no line has a tooltip of its own, and read
    // by a screen reader as the box's description only while the list is empty, where it is
    // the placeholder too. Qt would read a widget's tooltip as its description throughout.
    QString Hint() const { return hint_; }

public slots:
    // Qt's own, or for a change that went in in steps the box's, as the box's keys and context
    // menu have them. They hide QPlainTextEdit's: called through one, they are Qt's, which
    // leave a change in steps as it is.
    void undo();
    void redo();

signals:
    // The last step of a change in steps is in.
    void ChangeDone();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DescribeForScreenReader();
    void KeepCursorShown();
    // Before a change of `characters` or more: see kLargeChange.
    void BeforeChange(qsizetype characters);
    void AfterChange(qsizetype characters);
    // Replaces the selection of `at` with `text` in steps; the first goes in now. `cursorToEnd`:
    // the box's cursor goes to the end of the new text; `back`: it is Ctrl+Z of a change in
    // steps, which Ctrl+Y then brings back.
    void StartSteps(QTextCursor at, QString text, qsizetype changed, bool cursorToEnd,
                    bool back = false);
    // The box's selection, when it holds more lines than go in at once, replaced by
    // `replacement` in steps, after a copy with `cut`; false when it goes in at once.
    bool ReplaceInSteps(const QString& replacement, bool cut);
    // Ctrl+Z (`back`) or Ctrl+Y of the change in steps, when it is the next to take back or
    // bring back: false when there is none.
    bool CanTakeBack(bool back) const;
    bool TakeBack(bool back);
    // A change from outside the steps that leaves the change in steps out of reach.
    void ForgetTakeBack();
    void Step();
    // The steps left, at once: before another change through the box.
    void FinishSteps();
    // Input for the box during the steps, kept to be handed on after them.
    bool Held(QObject* receiver, QEvent* event);

    // A change going in in steps: the rest of its selection to remove, from the end, then the
    // rest of its text to insert at the start of the selection.
    struct TSteps {
        QTextCursor removing;
        QString text;
        qsizetype inserted = 0;
        // Lines in the next piece.
        int lines = kLinesAStep;
        qsizetype changed = 0;
        bool cursorToEnd = false;
        // Where the change starts, and the text it replaces, as the document held it: each
        // piece as it goes, the last first.
        int from = 0;
        QStringList replaced;
        bool back = false;
    };

    // What takes a change in steps back (`back`) or brings it back: the text for the
    // document's characters [from, to).
    struct TTakeBack {
        int from = 0;
        int to = 0;
        QString text;
        bool back = true;
    };

    TListLayout* layout_ = nullptr;
    TListMarker* marker_ = nullptr;
    QString hint_;
    std::optional<TSteps> steps_;
    std::optional<TTakeBack> takeBack_;
    QTimer stepTimer_;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
};
