#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QWebEngineView;

namespace varnock::testing {

// Every relate or unrelate request that the page's jQuery starts, in the order of the page's
// own events: a count of starts and ends, not a clock, so that what a run did reads the same
// on a slow machine.
class TRequestLog {
public:
    struct TRequest {
        int started = 0;
        int ended = -1;   // -1 while under way
        int status = -1;  // 0 without an answer (a refused connection)
        QString termKey;
        // The page's clock, in ms, for benchmarks: tests count, not time.
        double startedMs = 0;
        double endedMs = -1;
        int retryAfter = -1;  // seconds, when the answer asked for a wait in them
    };

    // Into the page the view shows now, before the run; false when the page has no jQuery.
    static bool Install(QWebEngineView* view);
    // Nothing when the page has no log (it was left or never had one).
    static std::optional<QList<TRequest>> Read(QWebEngineView* view);
};

// What a run did about a fault (an outage, a maintenance): the requests under way when the
// page saw the fault's first answer (with the batch that was handed over before the run could
// read it), the requests the fault answered, and those of them the run started after that,
// which are what it sent into the fault beyond what was under way.
struct TFaultCount {
    qsizetype outstanding = 0;
    qsizetype faulted = 0;
    qsizetype later = 0;
};
std::optional<TFaultCount> CountFault(
    const QList<TRequestLog::TRequest>& requests,
    const std::function<bool(const TRequestLog::TRequest&)>& isFault);

// Requests answered other than 2xx, and whether every line was accepted exactly once.
struct TSendCount {
    qsizetype sent = 0;
    qsizetype refused = 0;
    qsizetype lines = 0;
    bool eachAcceptedOnce = false;
};
TSendCount CountSends(const QList<TRequestLog::TRequest>& requests);

}  // namespace varnock::testing
