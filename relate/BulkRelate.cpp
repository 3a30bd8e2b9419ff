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

namespace {

class TRun {
public:
    TRun(const TLineSource& list, TLineCount count, TProgress& bar, TPageRunner& page,
         const TRunLimits& limits)
        : list_(list), count_(count), bar_(bar), page_(page), limits_(limits), outcome_(count) {}

    void Take(std::vector<TAnswer>& answers) {
        for (const auto& answer : answers)
            if (outcome_.Apply(answer)) --inFlight_;
    }

    std::size_t Room() const {
        return limits_.inFlight > inFlight_ ? limits_.inFlight - inFlight_ : 0;
    }

    // Waits until at least `wanted` more may go; false when the run must end instead.
    bool WaitForRoom(std::size_t wanted) {
        while (Room() < wanted) {
            if (page_.StopRequested()) return Stop(TStopReason::User);
            auto wait = page_.Wait();
            Take(wait.answers);
            if (wait.over) {
                if (wait.error) {
                    outcome_.failure = wait.error;
                    return false;
                }
                // The server went quiet: sending more would not help.
                return Stop(TStopReason::ServerQuiet);
            }
        }
        return true;
    }

    bool Stop(TStopReason why) {
        outcome_.stopReason = why;
        return false;
    }

    void Send(const TBaseSource& base, const TModeSource& mode) {
        const TLineCount count = count_;
        std::size_t batchLimit = std::min<std::size_t>(16, limits_.batch);
        std::vector<TStatement> statements;
        TLineCount next = 0;
        while (next < count) {
            if (page_.StopRequested()) {
                Stop(TStopReason::User);
                break;
            }
            const std::size_t wanted =
                std::max<std::size_t>(1, std::min(batchLimit, limits_.inFlight / 8));
            if (!WaitForRoom(wanted)) break;

            const auto started = std::chrono::steady_clock::now();
            const TLineCount first = next;
            const std::size_t most = std::min(batchLimit, Room());
            statements.clear();
            while (next < count && statements.size() < most && next - first < limits_.lines) {
                const std::u16string line = list_.Line(next);
                if (auto pair = PairFromLine(line)) {
                    const std::u16string serverBase = base();
                    const TRelateMode relateMode = mode();
                    statements.push_back(
                        {next, BuildRelateScript(BuildRelateUrl(serverBase, relateMode, *pair))});
                } else {
                    outcome_.SetState(next, line.empty() ? TLineState::Empty : TLineState::Skipped);
                }
                ++next;
            }
            if (!statements.empty() && !RunBatch(statements, first, next)) return;
            bar_.SetValue(bar_.Value() + (next - first));

            const auto took = std::chrono::steady_clock::now() - started;
            if (took < limits_.batchTime / 2)
                batchLimit = std::min(limits_.batch, batchLimit * 2);
            else if (took > limits_.batchTime)
                batchLimit = std::max<std::size_t>(1, batchLimit / 2);
        }
        if (outcome_.Stopped()) {
            for (TLineCount i = next; i < count; ++i)
                if (PairFromLine(list_.Line(i))) outcome_.SetState(i, TLineState::NotSent);
        }
    }

    // False when a statement failed: the bar then stands at the lines before it.
    bool RunBatch(const std::vector<TStatement>& statements, TLineCount first, TLineCount end) {
        auto batch = page_.Run(statements);
        const std::size_t ran = std::min(batch.ran, statements.size());
        for (std::size_t k = 0; k < ran; ++k) {
            outcome_.SetState(statements[k].line, TLineState::InFlight);
            ++inFlight_;
        }
        if (ran < statements.size()) {
            const TLineCount failing = statements[ran].line;
            if (batch.lost) {
                // Sent or not, nobody can tell: these lines must show in the report.
                for (std::size_t k = ran; k < statements.size(); ++k) {
                    outcome_.SetState(statements[k].line, TLineState::InFlight);
                    ++inFlight_;
                }
            } else {
                outcome_.SetState(failing, TLineState::Failed);
            }
            // Lines after it were looked at, not reached.
            for (TLineCount i = failing + 1; i < end; ++i)
                if (outcome_.State(i) != TLineState::InFlight)
                    outcome_.SetState(i, TLineState::NotReached);
            Take(batch.answers);
            bar_.SetValue(bar_.Value() + (failing - first));
            outcome_.failure = batch.error;
            outcome_.failedLine = failing;
            return false;
        }
        Take(batch.answers);
        return true;
    }

    void WaitForAnswers() {
        TLineCount shown = 0;
        while (inFlight_ > 0) {
            if (inFlight_ != shown) bar_.SetWaiting(shown = inFlight_);
            auto wait = page_.Wait();
            Take(wait.answers);
            if (wait.over) {
                if (wait.error && !outcome_.failure) outcome_.failure = wait.error;
                break;
            }
        }
        if (shown != 0) bar_.SetWaiting(0);
        for (TLineCount i = 0; i < outcome_.LineCount(); ++i)
            if (outcome_.State(i) == TLineState::InFlight)
                outcome_.SetState(i, TLineState::NotAnswered);
    }

    TRunOutcome Finish() {
        outcome_.linesDone = bar_.Value();
        return std::move(outcome_);
    }

private:
    const TLineSource& list_;
    const TLineCount count_;
    TProgress& bar_;
    TPageRunner& page_;
    const TRunLimits& limits_;
    TRunOutcome outcome_;
    std::size_t inFlight_ = 0;
};

}  // namespace

TRunOutcome RunBulkRelate(const TLineSource& list, const TBaseSource& base, const TModeSource& mode,
                          TProgress& bar, TPageRunner& page, const TRunLimits& limits) {
    const TLineCount count = list.LineCount();
    TRun run(list, count, bar, page, limits);
    bar.SetValue(0);
    bar.SetMax(list.LineCount());
    run.Send(base, mode);
    run.WaitForAnswers();
    return run.Finish();
}

}  // namespace varnock
