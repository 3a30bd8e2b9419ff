#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "RelateRequest.h"

namespace varnock {

// Line counts and progress steps; exact for any list that fits in memory.
using TLineCount = std::size_t;

// The list as the run reads it: a line count, and a line by index from 0.
class TLineSource {
public:
    virtual ~TLineSource() = default;
    virtual TLineCount LineCount() const = 0;
    virtual std::u16string Line(TLineCount index) const = 0;
};

// The progress bar as the run drives it.
class TProgress {
public:
    virtual ~TProgress() = default;
    virtual void SetMax(TLineCount max) = 0;
    virtual TLineCount Value() const = 0;
    virtual void SetValue(TLineCount value) = 0;
};

// A bar's counts: Value stays within [Min, Max], and a Max below Value brings Value down.
// The filled fraction keeps its last size while Max is not above Min.
class TProgressCounts : public TProgress {
public:
    void SetMax(TLineCount max) override;
    TLineCount Value() const override { return value_; }
    void SetValue(TLineCount value) override;

    TLineCount Min() const { return min_; }
    TLineCount Max() const { return max_; }
    double Fill() const { return fill_; }

private:
    void UpdateFill();

    TLineCount min_ = 0;
    TLineCount max_ = 100;
    TLineCount value_ = 0;
    double fill_ = 0.0;
};

using TBaseSource = std::function<std::u16string()>;
using TModeSource = std::function<TRelateMode()>;
// Runs one script in the page; throws when the page could not run it.
using TScriptEvaluator = std::function<void(std::u16string_view script)>;

// Sends one request per pair line, in list order, and counts every line on the bar.
// Catches nothing: the first failure leaves the run with the bar at the lines before it.
void RunBulkRelate(const TLineSource& list, const TBaseSource& base, const TModeSource& mode,
                   TProgress& bar, const TScriptEvaluator& evaluate);

}  // namespace varnock
