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
    void SetWaiting(varnock::TLineCount answers) override;
    void SetResending(varnock::TLineCount lines, std::chrono::seconds in) override;
    void SetClock(varnock::TRunClock* clock) override;
    void SetPace(varnock::TLineCount requestsPerSecond) override;
    void SetUnreachable(std::optional<std::chrono::seconds> in) override;

private:
    void ShowCounts();
    void ShowText();
};
