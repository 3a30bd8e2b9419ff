#pragma once

#include <QString>
#include <QWidget>
#include <exception>

// The text of the error report: the error's message, or that of the innermost error it wraps
// when that one is not empty, with a full stop added after a last character above ".".
QString ErrorReportText(std::exception_ptr error);

class QMessageBox;

// Lets a screen reader read the box's texts as the alert's own: labels that take the focus
// count as controls to Orca 51, which then says only the caption. The texts stay selectable
// with the mouse. Call it once the texts are set.
void ReadTextsAsTheAlert(QMessageBox& box);

// The modal "Error" box, owned by the active window.
void ShowErrorReport(std::exception_ptr error);

// Runs a handler at a Qt slot boundary: exceptions must not unwind through Qt's frames.
template <typename Handler>
void RunGuarded(Handler&& handler) {
    try {
        handler();
    } catch (...) {
        ShowErrorReport(std::current_exception());
    }
}

// The "Bulk Relate" box that tells what a run did not get through, owned by the window: its
// summary, the next step under it, and the lines under Show Details. With offerKeep it also
// has "Keep these lines"; true when the user chose that button.
bool ShowRunReport(QWidget* owner, const QString& text, const QString& nextStep,
                   const QString& detailedText, bool offerKeep = false);
