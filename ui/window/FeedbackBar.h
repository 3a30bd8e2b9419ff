#pragma once

#include <QProgressBar>

#include "BulkRelate.h"

// A progress bar of the pairs a run has done, with exact counts: QProgressBar holds ints, drops
// out-of-range values and shows a busy animation when its range is empty, none of which a run
// may see. A run without pairs shows 0 of 1. Its accessible text is the text it shows, the
// time left included, and its accessible value the pairs done, as the bar's own.
class TFeedbackBar : public QProgressBar, public varnock::TProgressCounts {
    Q_OBJECT

public:
    explicit TFeedbackBar(QWidget* parent = nullptr);

    void SetDone(varnock::TLineCount done, varnock::TLineCount pairs) override;
    void SetStatus(const varnock::TBarStatus& status) override;
    void SetClock(varnock::TRunClock* clock) override;

private:
    void ShowCounts();
    void ShowText();
};
