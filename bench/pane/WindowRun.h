#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "Http2Proxy.h"
#include "Nginx.h"
#include "RequestLog.h"
#include "TestSupport.h"
#include "WindowFixture.h"

// (a), the run through the window: the development server, nginx or the HTTP/2 proxy in front
// of it if asked for, a logged-in window, and one click on Relate.

// Peak resident memory in MB, from /proc/PID/status (0: this process).
double PeakMb(qint64 pid);
// CPU time in ms of this thread.
double ThreadCpuMs();
// CPU time in ms of the main thread of process `pid`, where a page's scripts run; -1 when
// unknown. Less swayed by the load of the machine than the time on the clock.
double MainThreadCpuMs(qint64 pid);

// What a run relates and what it watches.
struct TRunSetup {
    int pairs = 2000;
    std::optional<varnock::testing::TNginxLimit> nginx;
    // Every request of the run is logged in the page (RequestLog.h).
    bool logRequests = false;
};

// What one run through the window did.
struct TRun {
    double ms = 0;
    double cpuMs = 0;
    double rendererCpuMs = -1;
    qsizetype held = -1;
    // Relate requests the server got, resends included, and the most under way at once.
    std::optional<varnock::testing::TServerObserver::TStats> stats;
    bool reported = false;
    QString report;
    bool ok = false;
    // With logRequests: what the run sent, in the page's order.
    std::optional<QList<varnock::testing::TRequestLog::TRequest>> requests;
};

// The server, the proxy in front of it if asked for, and a logged-in window.
class TBench {
public:
    TBench(const TRunSetup& setup, const QStringList& serverArguments,
           const TTestCertificate* certificate);

    QString Error() const { return error_; }
    TWindow& Window() { return w_; }

    // The relations the server holds; -1 when it cannot tell.
    qsizetype Held();

    // (a) The run, from the click until it returns, which is after the last answer.
    TRun Run();

    // The relate requests nginx refused itself; stops it. Nothing without nginx.
    std::optional<int> StopNginx();

    // Requests to relate that went through the proxy, and those over HTTP/2; stops it.
    std::optional<THttp2Proxy::TCount> StopProxy();

private:
    // The address of the login page, through the proxy or nginx when asked for; empty, with
    // error_, when what was asked for did not start.
    QString LoginUrl(const TTestCertificate* certificate);
    bool LogIn(const QString& loginUrl);

    const TRunSetup setup_;
    varnock::testing::TDevServer server_;
    varnock::testing::TServerObserver observer_;
    std::optional<THttp2Proxy> proxy_;
    std::optional<varnock::testing::TNginx> nginx_;
    TWindow w_;
    QString error_;
};

void PrintRun(const char* label, const TRun& run);

// Prints the proxy's count and stops it: false when a request went around it or not over
// HTTP/2. True without a proxy.
bool PrintProxyCount(TBench& bench);
