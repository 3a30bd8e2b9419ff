#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "BulkRelate.h"
#include "Fakes.h"

// The run's fakes: a list that records its reads, a bar that records its moves, a page that
// answers as told, on the fake clock.
namespace varnock::fakes {

// A list that records how often it is asked for what.
class TRecordingList : public TLineSource {
public:
    explicit TRecordingList(std::vector<std::u16string> lines) : lines_(std::move(lines)) {}

    TLineCount LineCount() const override {
        ++countReads;
        return lines_.size();
    }
    std::u16string Line(TLineCount index) const override {
        linesRead.push_back(index);
        return lines_.at(index);
    }

    mutable int countReads = 0;
    mutable std::vector<TLineCount> linesRead;

private:
    std::vector<std::u16string> lines_;
};

// Records every bar operation, in order, on top of the real bar counts.
class TRecordingBar : public TProgressCounts {
public:
    void SetMax(TLineCount max) override {
        log.push_back("max " + std::to_string(max));
        TProgressCounts::SetMax(max);
    }
    void SetValue(TLineCount value) override {
        log.push_back("value " + std::to_string(value));
        TProgressCounts::SetValue(value);
    }
    // The pairs done, each move apart from the log.
    void SetDone(TLineCount done, TLineCount pairs) override {
        dones.push_back(done);
        TProgressCounts::SetDone(done, pairs);
    }
    std::vector<TLineCount> dones;
    // A status as the tests look for it: "waiting 2", "resending 1 in 4", "pace 20", the text
    // of an unreachable server, "no status".
    void SetStatus(const TBarStatus& status) override {
        TProgressCounts::SetStatus(status);
        if (const auto* s = std::get_if<TAwaiting>(&status))
            log.push_back("waiting " + std::to_string(s->answers));
        else if (const auto* s = std::get_if<TResending>(&status))
            log.push_back("resending " + std::to_string(s->lines) + " in " +
                          std::to_string(s->in.count()));
        else if (const auto* s = std::get_if<TPacing>(&status))
            log.push_back("pace " + std::to_string(s->requestsPerSecond));
        else if (std::holds_alternative<TUnreachable>(status))
            log.push_back(Narrow(Text()));
        else
            log.push_back("no status");
    }
    std::vector<std::string> log;
};

// A page that runs statements in order and answers them a few per wait, with the answer
// that statusOf gives each line and try. Each wait lets `waitStep` pass on the clock.
class TFakePage : public TPageRunner {
public:
    TBatch Run(std::span<const TStatement> statements) override {
        batches.push_back(statements.size());
        clock.now += perStatement * statements.size();
        TBatch batch;
        for (const auto& statement : statements) {
            if (failAtScript != 0 && scripts.size() + 1 == failAtScript) {
                batch.error = std::make_exception_ptr(std::runtime_error("refused call"));
                scripts.emplace_back(statement.script);
                batch.lost = lose;
                return batch;
            }
            scripts.emplace_back(statement.script);
            lines.push_back(statement.line);
            ++batch.ran;
            pending.push_back({statement.line, statement.attempt});
            sentAt.push_back(clock.now);
            attempts.push_back(statement.attempt);
            if (onSend) onSend(statement);
            maxPending = std::max(maxPending, pending.size());
            if (stopAfter != 0 && scripts.size() == stopAfter) stop = true;
        }
        batch.answers = Answer(answerOnRun);
        outstanding.push_back(pending.size());
        return batch;
    }

    TWait Wait(std::chrono::milliseconds) override {
        ++waits;
        clock.now += waitStep;
        if (stopAtWait != 0 && waits == stopAtWait) stop = true;
        TWait wait;
        wait.answers = std::move(stray);
        stray.clear();
        auto answers = Answer(answersPerWait);
        wait.answers.insert(wait.answers.end(), answers.begin(), answers.end());
        if (wait.answers.empty() && goneError) {
            wait.over = true;
            wait.error = goneError;
        }
        return wait;
    }

    bool StopRequested() const override { return stop; }

    // Takes back the pending requests but the `keep` oldest.
    TCancel Cancel(std::size_t keep) override {
        cancels.push_back(keep);
        TCancel cancel;
        cancel.answers = std::move(stray);
        stray.clear();
        for (std::size_t k = keep; k < pending.size(); ++k)
            cancel.cancelled.push_back({pending[k].first, pending[k].second});
        if (keep < pending.size()) pending.resize(keep);
        return cancel;
    }

    std::vector<TAnswer> Answer(std::size_t n) {
        std::vector<TAnswer> answers;
        while (n-- > 0 && !pending.empty()) {
            const auto [line, attempt] = newestFirst ? pending.back() : pending.front();
            if (newestFirst)
                pending.pop_back();
            else
                pending.pop_front();
            TAnswer answer = statusOf ? statusOf(line, attempt)
                                      : TAnswer{.line = line, .status = 200, .statusText = u"OK"};
            answer.line = line;
            answer.attempt = attempt;
            answers.push_back(std::move(answer));
        }
        return answers;
    }

    std::vector<std::u16string> scripts;
    std::vector<TLineCount> lines;
    std::vector<std::size_t> batches;
    std::deque<std::pair<TLineCount, unsigned>> pending;
    std::vector<std::chrono::steady_clock::time_point> sentAt;
    std::vector<unsigned> attempts;
    // Requests outstanding after each evaluation.
    std::vector<std::size_t> outstanding;
    // Answers the next wait brings before the due ones.
    std::vector<TAnswer> stray;
    std::size_t maxPending = 0;
    // What each cancel kept.
    std::vector<std::size_t> cancels;
    std::size_t answerOnRun = 0;
    std::size_t answersPerWait = 1000;
    std::size_t failAtScript = 0;
    std::size_t stopAfter = 0;
    bool lose = false;
    // Answers come back newest first, as from a server that answers out of order.
    bool newestFirst = false;
    bool stop = false;
    int stopAtWait = 0;
    std::exception_ptr goneError;
    int waits = 0;
    std::function<TAnswer(TLineCount, unsigned)> statusOf;
    std::function<void(const TStatement&)> onSend;
    // How long the page takes for each statement, and each wait.
    std::chrono::milliseconds perStatement{0};
    std::chrono::milliseconds waitStep{10};
    TFakeClock clock;
};

// One statement per evaluation and one line per step: the run as it reads line by line.
constexpr TRunLimits kLineByLine{256, 1, 1};

inline TRunLimits Limits(std::size_t inFlight, std::size_t batch = 256, TLineCount lines = 4096) {
    return TRunLimits{inFlight, batch, lines};
}

struct TRun {
    std::u16string base = u"https://host/";
    TRelateMode mode = TRelateMode::Relate;
    int baseReads = 0;
    int modeReads = 0;
    TRecordingBar bar;
    TFakePage page;

    TRunOutcome Go(const TLineSource& list, TRunLimits limits = {}) {
        limits.clock = &page.clock;
        return RunBulkRelate(
            list,
            [this] {
                ++baseReads;
                return base;
            },
            [this] {
                ++modeReads;
                return mode;
            },
            bar, page, limits);
    }
};

inline std::u16string Script(std::u16string_view base, TRelateMode mode, TRelatePair pair) {
    return BuildRelateScript(BuildRelateUrl(base, mode, pair));
}

inline std::vector<std::u16string> Numbered(int n) {
    std::vector<std::u16string> lines;
    for (int i = 1; i <= n; ++i) {
        const auto k = std::to_string(i);
        lines.push_back(std::u16string(k.begin(), k.end()) + u";" +
                        std::u16string(k.begin(), k.end()));
    }
    return lines;
}

inline TAnswer Busy(int status, const char* text, std::u16string retryAfter = {}) {
    return {.status = status,
            .statusText = std::u16string(text, text + std::strlen(text)),
            .retryAfter = std::move(retryAfter)};
}

inline const TAnswer kOk{.status = 200, .statusText = u"OK"};

}  // namespace varnock::fakes
