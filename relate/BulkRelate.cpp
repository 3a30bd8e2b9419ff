#include "BulkRelate.h"

#include <algorithm>

namespace varnock {

void TProgressCounts::SetMax(TLineCount max) {
    max_ = std::max(max, min_);
    value_ = std::min(value_, max_);
    UpdateFill();
}

void TProgressCounts::SetValue(TLineCount value) {
    value_ = std::clamp(value, min_, max_);
    UpdateFill();
}

void TProgressCounts::UpdateFill() {
    if (max_ > min_) fill_ = double(value_ - min_) / double(max_ - min_);
}

void RunBulkRelate(const TLineSource& list, const TBaseSource& base, const TModeSource& mode,
                   TProgress& bar, const TScriptEvaluator& evaluate) {
    const TLineCount count = list.LineCount();
    bar.SetValue(0);
    bar.SetMax(list.LineCount());
    for (TLineCount i = 0; i < count; ++i) {
        if (const auto pair = PairFromLine(list.Line(i))) {
            const std::u16string serverBase = base();
            const TRelateMode relateMode = mode();
            evaluate(BuildRelateScript(BuildRelateUrl(serverBase, relateMode, *pair)));
        }
        bar.SetValue(bar.Value() + 1);
    }
}

}  // namespace varnock
