#pragma once

#include <QProgressBar>

#include "BulkRelate.h"

// A progress bar with exact line counts: QProgressBar holds ints, drops out-of-range values
// and shows a busy animation when its range is empty, none of which a run may see. Its
// accessible value is the text it shows, the time left included, not just the number.
class TFeedbackBar : public QProgressBar, public varnock::TProgressCounts {
    Q_OBJECT

public:
    explicit TFeedbackBar(QWidget* parent = nullptr);

    void SetMax(varnock::TLineCount max) override;
    void SetValue(varnock::TLineCount value) override;
    void SetStatus(const varnock::TBarStatus& status) override;
    void SetClock(varnock::TRunClock* clock) override;

    // Of the bar's filled steps, those that stand for answers still to come.
    int AwaitedSteps() const;

private:
    void ShowCounts();
    void ShowText();
};
