#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "TestSupport.h"
#include "WindowFixture.h"

namespace varnock::testing {

// The lines "i;j" for i from `from` to `to`, with j = i % 7 + 1, one a line.
QString Pairs(int from, int to);
// What the server holds once those lines are related, sorted as it lists them.
TRelations Expected(int from, int to);
// The lines of `list` whose pair `held` (sorted) lacks, in list order.
QString NotHeld(const QString& list, const TRelations& held);
// What is wrong with the report of a run of Pairs(1, lines) stopped with `done` lines handed
// over, `held` the server's relations; empty when nothing. The server holds the first lines
// of the list; the stop names the first line not known to be done, at most the one after
// them; those the browser held behind were cancelled, and those the server did among them
// are no more than the report says it may have done; the details hand back every line from
// the one named. closing: the window closes at the report's OK, which says so.
QString StopReportProblem(const TReport& report, const TRelations& held, int done, int lines,
                          bool closing = false);

}  // namespace varnock::testing

// A test class whose test functions each start a development server of their own and a
// window on it, and run lists against it. Each test's cleanup resets both.
class TServerWindowTest : public QObject {
protected:
    // What Go asks of the load before it waits for the page's jQuery: that it ended, or that
    // it ended with the page loaded.
    enum class TLoad { Ended, Succeeded };
    explicit TServerWindowTest(TLoad load = TLoad::Ended) : load_(load) {}

    std::unique_ptr<varnock::testing::TDevServer> server_;
    std::unique_ptr<TWindow> w_;

    // A server with these options and a window for it, not shown yet.
    void Open(const QStringList& serverArguments);
    // Open, the window shown, and Go on the server's login page.
    void Start(const QStringList& serverArguments = {});
    // GO on the address, then the wait for the load and for the page's jQuery.
    void Go(const QString& address);
    // The account into the login form, which the page submits; then the wait for the home
    // page and its jQuery.
    void LogIn();
    // Every report that a click on the action button brings up, in order.
    QList<varnock::testing::TReport> Run();
    QList<varnock::testing::TReport> Run(const QString& list);

private:
    TLoad load_;
};
