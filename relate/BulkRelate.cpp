#include "BulkRelate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <unordered_map>

#include "AcceptedLook.h"
#include "Judgement.h"
#include "ListMarks.h"
#include "Pacer.h"
#include "Resend.h"

namespace varnock {

namespace {

using TTime = std::chrono::steady_clock::time_point;

class TRealClock : public TRunClock {
public:
    TTime Now() override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point Date() override {
        return std::chrono::system_clock::now();
    }
    double Random() override { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

private:
    std::mt19937 engine_{std::random_device{}()};
};

TPacer::TLimits PacerLimits(const TRunLimits& limits) {
    TPacer::TLimits pace;
    pace.mostOutstanding = std::max<std::size_t>(1, limits.inFlight);
    pace.firstWindow = std::min(pace.firstWindow, pace.mostOutstanding);
    return pace;
}

// Answers before an outage's errors in a row among which an error is the outage's first.
constexpr std::size_t kOutageLead = 20;

class TRun {
public:
    TRun(const TLineSource& list, TLineCount count, TLineCount pairs, TProgress& bar,
         TPageRunner& page, const TRunLimits& limits, TRunClock& clock)
        : list_(list),
          count_(count),
          pairs_(pairs),
          bar_(bar),
          page_(page),
          limits_(limits),
          clock_(clock),
          outcome_(count),
          runs_(count),
          pacer_(clock, PacerLimits(limits)) {
        outcome_.answerTimeout = limits.answerTimeout;
    }

    // The road of a run: note the stops, send the next batch when one is due, else wait once
    // for answers, until nothing is left to send or to wait for; then settle every line.
    void Go(const TBaseSource& base, const TModeSource& mode) {
        quietSince_ = lastAccepted_ = clock_.Now();
        for (;;) {
            NoteStops();
            CancelAfterStop();
            if (const std::size_t room = BatchRoom()) {
                SendBatch(base, mode, room);
                continue;
            }
            if (Over() || !Wait()) break;
        }
        // Nothing of this run may reach the server after its report.
        if (inFlight_ != 0 && outcome_.stopReason != TStopReason::PageGone)
            CancelInPage(0, TLineState::NotAnswered);
        // Over: the bar ends at the share done, with its own text.
        bar_.SetClock(nullptr);
        Show({});
        Settle();
    }

    TRunOutcome Finish() {
        outcome_.linesDone = bar_.Value();
        return std::move(outcome_);
    }

private:
    // One line's run: the try its statement is at (0: never sent), the tries it used up, and
    // while it is outstanding its statement, to be run again if refused for now, and when it
    // went.
    struct TLineRun {
        unsigned attempt = 0;
        std::uint8_t used = 0;
        // A try of it got no answer: a later one may have been done twice.
        bool unanswered = false;
        std::u16string script;
        TTime sentAt{};
    };

    // The user's stop, and a server that cannot be reached.
    void NoteStops() {
        if (Sending() && page_.StopRequested()) outcome_.stopReason = TStopReason::User;
        CheckReachable();
    }

    // Room for the next batch, when one is due: a resend is due or a new line waits, and the
    // pacer lets enough go to be worth an evaluation, or all it lets go when nothing new
    // would join them. 0 when none is due.
    std::size_t BatchRoom() {
        if (!Sending()) return 0;
        const bool due = !resends_.empty() && resends_.begin()->first <= clock_.Now();
        const bool fresh = next_ < count_;
        if (!due && !fresh) return 0;
        const std::size_t room = Room();
        if (room == 0 || (room < pacer_.Worth(batchLimit_) && fresh && !due)) return 0;
        return std::min(batchLimit_, room);
    }

    // Due resends first, then new lines in list order, `most` in all; the bar moves by the
    // new lines the batch covered, pair lines and others alike.
    void SendBatch(const TBaseSource& base, const TModeSource& mode, std::size_t most) {
        const TTime started = clock_.Now();
        const TLineCount first = next_;
        statements_.clear();
        TakeDue(started, most, statements_);
        const std::size_t resent = statements_.size();
        Scan(base, mode, most, statements_);
        if (!statements_.empty()) RunBatch(statements_, resent, first);
        bar_.SetOutstanding(inFlight_);
        if (next_ != first) bar_.SetValue(bar_.Value() + (next_ - first));
        ShowDone();
        AdaptBatch(clock_.Now() - started);
    }

    // An evaluation should take about the batch time: the bar moves often enough.
    void AdaptBatch(TTime::duration took) {
        if (took < limits_.batchTime / 2)
            batchLimit_ = std::min(limits_.batch, batchLimit_ * 2);
        else if (took > limits_.batchTime)
            batchLimit_ = std::max<std::size_t>(1, batchLimit_ / 2);
    }

    // Nothing is left to send, or may be sent, and nothing to wait for.
    bool Over() const {
        if (!Sending()) return inFlight_ == 0;
        return next_ >= count_ && resends_.empty() && inFlight_ == 0;
    }

    // Every line the run did not get done gets its end: those sent and not answered, those
    // waiting to go again (they stay so: the report tells them apart), and after a stop or a
    // failure every line from the next on by its kind, so that the report only reads the
    // states and keeping the undone lines loses none.
    void Settle() {
        for (TLineCount i = 0; i < count_; ++i)
            if (outcome_.State(i) == TLineState::InFlight)
                outcome_.SetState(i, TLineState::NotAnswered);
        if (Sending()) return;
        std::optional<TRelatePair> pair;
        for (TLineCount i = next_; i < count_; ++i) {
            if (outcome_.State(i) != TLineState::NotReached) continue;
            switch (KindOfLine(list_.Line(i), pair)) {
                case TLineKind::Pair:
                    outcome_.SetState(i, TLineState::NotSent);
                    break;
                case TLineKind::Skipped:
                    outcome_.SetState(i, TLineState::Skipped);
                    break;
                case TLineKind::Empty:
                    outcome_.SetState(i, TLineState::Empty);
                    break;
            }
        }
    }

    // New lines and due resends may still go.
    bool Sending() const { return !outcome_.Stopped() && !outcome_.failure; }

    // Once the run stops, the requests the browser holds behind those on their way are taken
    // back at once: sent after the stop, they would be refused or done unasked.
    void CancelAfterStop() {
        if (Sending() || cancelledAfterStop_ || outcome_.stopReason == TStopReason::PageGone)
            return;
        cancelledAfterStop_ = true;
        if (inFlight_ > limits_.onTheWay) CancelInPage(limits_.onTheWay, TLineState::Cancelled);
    }

    // as: Cancelled before their answers were due, NotAnswered once they were.
    void CancelInPage(std::size_t keep, TLineState as) {
        auto cancel = page_.Cancel(keep);
        Take(cancel.answers);
        for (const auto& request : cancel.cancelled) {
            if (request.line >= count_ || outcome_.State(request.line) != TLineState::InFlight ||
                request.attempt != runs_[request.line].attempt)
                continue;
            --inFlight_;
            runs_[request.line].script.clear();
            outcome_.SetState(request.line, as);
            if (as == TLineState::NotAnswered) ++outcome_.unansweredCancelled;
        }
    }

    std::size_t Room() {
        const std::size_t most = std::max<std::size_t>(1, limits_.inFlight);
        return std::min(most > inFlight_ ? most - inFlight_ : 0, pacer_.MayStart(inFlight_));
    }

    void TakeDue(TTime now, std::size_t most, std::vector<TStatement>& into) {
        while (into.size() < most && !resends_.empty() && resends_.begin()->first <= now) {
            into.push_back(std::move(resends_.begin()->second));
            resends_.erase(resends_.begin());
        }
    }

    // Reads new lines in list order, as many as there is room for.
    void Scan(const TBaseSource& base, const TModeSource& mode, std::size_t most,
              std::vector<TStatement>& into) {
        const TLineCount first = next_;
        while (next_ < count_ && into.size() < most && next_ - first < limits_.lines) {
            const std::u16string line = list_.Line(next_);
            std::optional<TRelatePair> pair;
            const TLineKind kind = KindOfLine(line, pair);
            if (kind == TLineKind::Pair) {
                // Read afresh for every pair line: the address box is the base's one store,
                // and the run builds each request from what the window holds at that moment.
                const std::u16string serverBase = base();
                outcome_.mode = mode();
                into.push_back(
                    {next_, BuildRelateScript(BuildRelateUrl(serverBase, outcome_.mode, *pair))});
            } else {
                outcome_.SetState(
                    next_, kind == TLineKind::Empty ? TLineState::Empty : TLineState::Skipped);
            }
            ++next_;
        }
    }

    void Sent(const TStatement& statement, TTime at) {
        outcome_.SetState(statement.line, TLineState::InFlight);
        TLineRun& run = runs_[statement.line];
        run.attempt = statement.attempt;
        run.script = statement.script;
        run.sentAt = at;
        ++inFlight_;
        pacer_.Started(1);
    }

    // The first `resent` statements are resends, the rest new lines from `first` on. When
    // one fails, those after it go back: the resends to their queue, the run's next line to
    // the first new line not run. When the page goes, which ran is not known.
    void RunBatch(const std::vector<TStatement>& statements, std::size_t resent, TLineCount first) {
        const TTime sentAt = clock_.Now();
        auto batch = page_.Run(statements);
        quietSince_ = clock_.Now();
        const std::size_t ran = std::min(batch.ran, statements.size());
        for (std::size_t k = 0; k < ran; ++k) Sent(statements[k], sentAt);
        if (ran < statements.size()) {
            const TLineCount failing = statements[ran].line;
            const bool failingIsNew = ran >= resent;
            if (batch.lost) {
                // Sent or not, nobody can tell: these lines must show in the report.
                for (std::size_t k = ran; k < statements.size(); ++k) Sent(statements[k], sentAt);
            } else {
                if (batch.error) outcome_.SetState(failing, TLineState::Failed);
                for (std::size_t k = batch.error ? ran + 1 : ran; k < resent; ++k) {
                    outcome_.SetState(statements[k].line, TLineState::Waiting);
                    resends_.emplace(sentAt, statements[k]);
                }
            }
            // New lines after it were looked at, not reached; the bar stands at those before.
            for (TLineCount i = failingIsNew ? failing + 1 : first; i < next_; ++i)
                if (outcome_.State(i) != TLineState::InFlight)
                    outcome_.SetState(i, TLineState::NotReached);
            next_ = failingIsNew ? failing : first;
            if (batch.error) {
                outcome_.failure = batch.error;
                outcome_.failedLine = failing;
            }
        }
        if (!batch.pageGone.empty()) PageGone(batch.pageGone);
        Take(batch.answers);
    }

    void PageGone(const std::u16string& why) {
        if (outcome_.Stopped()) return;
        outcome_.stopReason = TStopReason::PageGone;
        outcome_.stopAnswer = why;
    }

    // Until the pacer lets the next request go, when one waits to go, and never longer than a
    // poll: a limiter without a burst takes requests only as evenly spaced as its rate.
    std::chrono::milliseconds WaitFor(TTime now) {
        const bool waiting = Sending() && (next_ < count_ || !resends_.empty());
        const TTime next = waiting ? pacer_.NextStart(inFlight_) : TTime::max();
        if (next == TTime::max() || next - now >= kAnswerPoll) return kAnswerPoll;
        return std::max(std::chrono::milliseconds(1),
                        std::chrono::ceil<std::chrono::milliseconds>(next - now));
    }

    // One wait for answers; false when the run must end at once.
    bool Wait() {
        const TTime before = clock_.Now();
        Show(StatusAt(before));
        auto wait = page_.Wait(WaitFor(before));
        Take(wait.answers);
        if (!wait.pageGone.empty()) PageGone(wait.pageGone);
        if (wait.over) {
            if (wait.error && !outcome_.failure) outcome_.failure = wait.error;
            return false;
        }
        if (inFlight_ != 0 && clock_.Now() - quietSince_ >= limits_.answerTimeout) {
            // Answers are due and none came: waiting longer would not help.
            if (Sending() && (next_ < count_ || !resends_.empty()))
                outcome_.stopReason = TStopReason::ServerQuiet;
            return false;
        }
        return true;
    }

    // What the bar tells of the run at `now`. The lines waiting to go again are told only
    // while they are all the run waits for: the server's pause holds every line, or no new
    // line is left; with the time until the last of them goes, so that it counts down.
    // Otherwise the rate is, or the time left while a line now and then waits its turn; and the
    // answers still to come once nothing new is left to send.
    TBarStatus StatusAt(TTime now) {
        if (!Sending()) return Awaiting();
        // One network error among answers is an answer cut off, not a server out of reach.
        if (pacer_.Probing() && inErrors_) {
            // Down, not busy: the count is to the next probe.
            const TTime next = pacer_.NextStart(inFlight_);
            return TUnreachable{next == TTime::max()
                                    ? std::chrono::seconds(0)
                                    : std::chrono::ceil<std::chrono::seconds>(
                                          std::max(next - now, TTime::duration{}))};
        }
        const auto rate = pacer_.Rate();
        const bool paused = pacer_.PausedUntil() > now;
        if (!resends_.empty() && (paused || (!rate && next_ >= count_))) {
            // Counted down to when the last of them may go. Lines that wait for room, which
            // only answers make, wait for those answers.
            const TTime start = pacer_.NextStart(inFlight_);
            if (start == TTime::max()) return Awaiting();
            const TTime last = std::max(resends_.rbegin()->first, start);
            return TResending{resends_.size(), std::chrono::ceil<std::chrono::seconds>(
                                                   std::max(last - now, TTime::duration{}))};
        }
        const TLineCount pace = rate ? TLineCount(std::llround(*rate)) : 0;
        if (pace != 0 && (next_ < count_ || !resends_.empty())) return TPacing{pace};
        return next_ >= count_ ? Awaiting() : TBarStatus{};
    }

    TBarStatus Awaiting() const {
        return inFlight_ != 0 ? TBarStatus{TAwaiting{inFlight_}} : TBarStatus{};
    }

    void Show(const TBarStatus& status) {
        ShowDone();
        if (status != shownStatus_) bar_.SetStatus(shownStatus_ = status);
        bar_.SetOutstanding(inFlight_);
    }

    void ShowDone() {
        if (done_ != shownDone_) bar_.SetDone(shownDone_ = done_, pairs_);
    }

    // Network errors alone for the answer timeout: the server cannot be reached.
    void CheckReachable() {
        if (Sending() && networkErrors_ != 0 && clock_.Now() - firstError_ >= limits_.answerTimeout)
            outcome_.stopReason = TStopReason::Unreachable;
    }

    void Take(const std::vector<TAnswer>& answers) {
        if (answers.empty()) return;
        const TTime now = clock_.Now();
        for (const auto& answer : answers) {
            const TLineCount line = answer.line;
            if (line >= count_ || outcome_.State(line) != TLineState::InFlight ||
                answer.attempt != runs_[line].attempt)
                continue;  // a late answer of another run or try
            --inFlight_;
            quietSince_ = now;
            Apply(answer, now);
            if (Done(outcome_.State(line))) ++done_;
        }
    }

    // A line with its answer, that the run will not send again.
    static bool Done(TLineState state) {
        return state == TLineState::Accepted || state == TLineState::Refused ||
               state == TLineState::NotObserved;
    }

    // A network error between answers is an answer cut off, most likely after the server did
    // the work; errors in a row are an outage, where nothing reached it. An outage often begins
    // with an error or two among the last answers the server sent before it went: those taken
    // for cut off shortly before are not.
    void NoteCutOff(const TAnswer& answer) {
        if (answer.status < 0 || !answer.browserRefusal.empty()) return;
        ++answersSeen_;
        if (answer.status != 0) {
            if (!inErrors_)
                for (TLineCount line : lastErrors_) {
                    runs_[line].unanswered = true;
                    cutOff_.push_back({line, answersSeen_});
                }
            lastErrors_.clear();
            inErrors_ = false;
        } else if (!lastErrors_.empty() || inErrors_) {
            if (!inErrors_)
                for (const auto& [line, at] : cutOff_)
                    if (answersSeen_ - at <= kOutageLead) runs_[line].unanswered = false;
            cutOff_.clear();
            lastErrors_.clear();
            inErrors_ = true;
        } else {
            lastErrors_.push_back(answer.line);
        }
        if (cutOff_.size() > 64) cutOff_.erase(cutOff_.begin(), cutOff_.begin() + 32);
    }

    void Apply(const TAnswer& answer, TTime now) {
        const TLineCount line = answer.line;
        TLineRun& run = runs_[line];
        NoteCutOff(answer);
        const std::u16string script = std::exchange(run.script, {});
        const unsigned triesLeft =
            limits_.tries > run.used + 1u ? limits_.tries - run.used - 1u : 0u;
        TJudgement judged = JudgementOf(answer, triesLeft, clock_.Date());
        if (judged.pace) Pace(answer, judged, run.sentAt, now);
        switch (judged.verdict) {
            case TVerdict::NotObserved:
                outcome_.SetState(line, TLineState::NotObserved);
                return;
            case TVerdict::LoginLost:
                LoginLost(answer, judged.reason, run.attempt);
                return;
            case TVerdict::Resend:
            case TVerdict::ResendWithoutATry:
                SendAgain(line, script, judged, now);
                return;
            case TVerdict::Accepted:
                if (auto doubt = look_.Doubt(answer)) {
                    // A 2xx refused for what it says is the same for every line after it.
                    judged.reason = std::move(*doubt);
                    judged.streak = TStreak::Counts;
                    Refused(answer, run.attempt, judged);
                    return;
                }
                look_.Learn(answer);
                outcome_.SetState(line, TLineState::Accepted);
                if (run.unanswered) ++outcome_.sentAgainUnanswered;
                inARow_ = 0;
                lastAccepted_ = now;
                return;
            case TVerdict::Refused:
                Refused(answer, run.attempt, judged);
                return;
        }
    }

    // Feeds the pacer, counts the network errors, and stops a run the server throttles and
    // that got nothing accepted for the answer timeout: the server will not take it now.
    // Checked as its answers come, so a pause it asked for ends first.
    void Pace(const TAnswer& answer, const TJudgement& judged, TTime sentAt, TTime now) {
        const TPace pace = *judged.pace;
        if (answer.status != 0)
            networkErrors_ = 0;
        else if (networkErrors_++ == 0)
            firstError_ = now;
        pacer_.Answered(
            pace, sentAt,
            judged.wait ? std::optional<std::chrono::milliseconds>(*judged.wait) : std::nullopt);
        if ((pace == TPace::Throttled || pace == TPace::TooFast) && Sending() &&
            now - lastAccepted_ >= limits_.answerTimeout) {
            outcome_.stopReason = TStopReason::Throttled;
            outcome_.stopAnswer = judged.reason;
        }
    }

    // Answers come in any order: the report names the first such line of the list.
    void LoginLost(const TAnswer& answer, const std::u16string& reason, unsigned tries) {
        const bool first = outcome_.stopReason != TStopReason::LoginLost;
        if ((first && !outcome_.failure) || (!first && answer.line < outcome_.loginLine)) {
            outcome_.stopReason = TStopReason::LoginLost;
            outcome_.loginLine = answer.line;
            outcome_.loginAnswer = reason;
            outcome_.signOnHost = SignOnHostOf(answer).value_or(u"");
        }
        outcome_.Refuse(answer.line, ReasonAfterTries(reason, tries));
    }

    // After the wait it asked for, or the back-off; a throttled line waits its turn, which
    // the pacer gives it, and keeps its tries. A run that no longer sends says it would have.
    void SendAgain(TLineCount line, const std::u16string& script, const TJudgement& judged,
                   TTime now) {
        TLineRun& run = runs_[line];
        outcome_.SetState(line, TLineState::Waiting);
        if (!Sending()) return;
        const bool free = judged.verdict == TVerdict::ResendWithoutATry;
        if (!free) ++run.used;
        const auto wait = judged.wait ? std::chrono::milliseconds(*judged.wait)
                          : free      ? std::chrono::milliseconds(0)
                                      : BackoffOf(run.used, clock_.Random());
        resends_.emplace(now + wait, TStatement{line, script, run.attempt + 1});
    }

    void Refused(const TAnswer& answer, unsigned tries, TJudgement& judged) {
        if (judged.streak == TStreak::Counts)
            CountInARow(answer.status, judged.reason, answer.line);
        else if (judged.streak == TStreak::Breaks)
            inARow_ = 0;
        outcome_.Refuse(answer.line,
                        ReasonAfterTries(std::move(judged.reason), tries, judged.tooLong));
    }

    // Refusals of one status, one after the other, stop the run: it would meet only those.
    // 403s after accepted answers are a login that ended: a server's check of its session's
    // token refuses every request once the session is gone.
    void CountInARow(int status, const std::u16string& reason, TLineCount line) {
        if (inARow_ == 0 || status != inARowStatus_) {
            inARowStatus_ = status;
            inARow_ = 0;
            inARowFirst_ = line;
        }
        inARowFirst_ = std::min(inARowFirst_, line);
        if (++inARow_ < limits_.refusalsInARow || !Sending()) return;
        if (status == 403 && look_.Learnt()) {
            outcome_.stopReason = TStopReason::LoginLost;
            outcome_.loginLine = inARowFirst_;
            outcome_.loginAnswer = reason;
            return;
        }
        outcome_.stopReason = TStopReason::Refusing;
        outcome_.stopAnswer = reason;
        outcome_.refusalsInARow = inARow_;
        outcome_.refusingLine = inARowFirst_;
    }

    const TLineSource& list_;
    const TLineCount count_;
    // The list's pairs, and those done: answered, and not to be sent again.
    const TLineCount pairs_;
    TLineCount done_ = 0;
    TLineCount shownDone_ = 0;
    TProgress& bar_;
    TPageRunner& page_;
    const TRunLimits& limits_;
    TRunClock& clock_;
    TRunOutcome outcome_;
    std::vector<TLineRun> runs_;
    // Statements in one evaluation, at most, as the evaluations' time allows; the batch.
    std::size_t batchLimit_ = std::min<std::size_t>(16, limits_.batch);
    std::vector<TStatement> statements_;
    // Lines refused for now, by when they go again.
    std::multimap<TTime, TStatement> resends_;
    TLineCount next_ = 0;
    std::size_t inFlight_ = 0;
    TPacer pacer_;
    // Since then answers were due and none came.
    TTime quietSince_;
    // The network errors that came since the last other answer, and when the first of them.
    TTime firstError_;
    std::size_t networkErrors_ = 0;
    // The last accepted answer, or the start.
    TTime lastAccepted_;
    // Refusals of the line in a row, all of this status.
    std::size_t inARow_ = 0;
    int inARowStatus_ = 0;
    // The first line of the list among them.
    TLineCount inARowFirst_ = 0;
    TAcceptedLook look_;
    bool cancelledAfterStop_ = false;
    // The line of the last answer when it was a network error, and whether errors came in a
    // row since the last answer with a status.
    std::vector<TLineCount> lastErrors_;
    bool inErrors_ = false;
    // Lines taken for cut off, with the count of answers when they were, and that count.
    std::vector<std::pair<TLineCount, std::size_t>> cutOff_;
    std::size_t answersSeen_ = 0;
    TBarStatus shownStatus_;
};

}  // namespace

TRunOutcome RunBulkRelate(const TLineSource& list, const TBaseSource& base, const TModeSource& mode,
                          TProgress& bar, TPageRunner& page, const TRunLimits& limits) {
    TRealClock realClock;
    TRunClock& clock = limits.clock ? *limits.clock : realClock;
    const TLineCount count = list.LineCount();
    bar.SetClock(&clock);
    const struct TClockOff {
        TProgress& bar;
        ~TClockOff() { bar.SetClock(nullptr); }
    } clockOff{bar};
    bar.SetValue(0);
    bar.SetMax(list.LineCount());
    // The pairs, as the run's start counts them: no empty line counts, the last one included.
    TLineCount pairs = 0;
    std::optional<TRelatePair> pair;
    for (TLineCount i = 0; i < count; ++i)
        if (KindOfLine(list.Line(i), pair) == TLineKind::Pair) ++pairs;
    bar.SetDone(0, pairs);
    // A list box without text still holds one empty line: there was nothing to do, and a
    // full bar would say that something was done.
    if (count == 1 && list.Line(0).empty()) {
        TRunOutcome outcome(count);
        outcome.SetState(0, TLineState::Empty);
        return outcome;
    }
    TRun run(list, count, pairs, bar, page, limits, clock);
    run.Go(base, mode);
    return run.Finish();
}

}  // namespace varnock
