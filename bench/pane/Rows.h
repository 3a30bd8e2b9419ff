#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <vector>

#include "Nginx.h"

// The rows: a run against one busy or limiting server each, with its goal. One table, which
// the run, the verdicts and --help all read.

// What a row's time is held against.
enum class TGoal {
    Main,         // the plain run: no slower than today's main (--main-ms)
    Plain,        // factor x the plain run + slack
    Floor,        // factor x pairs / rate
    Maintenance,  // few requests into it beyond those under way; (plain + 15 s) x factor
    Outage,       // few attempts into it beyond those under way
};

// One row. A new goal is a field here, with its default that asks nothing, and its check in
// Rows.cpp's Misses.
struct TRow {
    const char* key;
    const char* name;  // the server, as printed
    int pairs = 2000;
    std::vector<const char*> server{};  // the development server's arguments
    std::optional<varnock::testing::TNginxLimit> nginx{};
    TGoal goal = TGoal::Plain;
    double factor = 1;
    double rate = 0;           // Floor: the limit's rate a second
    double slackMs = 0;        // Plain: added to factor x the plain run
    double refusedShare = -1;  // at most this share of the pairs refused; -1: no goal
    // From a second after the first 429 on, no second in which more than this times `rate`
    // requests started: the run follows the limit once it has found it. 0: no goal.
    double mostASecond = 0;
    int rounds = 1;       // the median of this many runs
    int faultStatus = 0;  // Maintenance, Outage: the status of the fault's answers
};

const std::vector<TRow>& Rows();

// The goal as --help and the verdicts say it: "<= 1.5 x plain + 2 s".
QString GoalText(const TRow& row);

// Every row, one a line: its key, server and goal.
void PrintRowsHelp(std::FILE* out);

struct TRowsOptions {
    QStringList only;     // these rows and the plain one they compare with; empty: all
    double mainMs = 0;    // today's time of the plain row
    int pairs = 0;        // 0: each row's own
    QString requestLogs;  // where each row's requests go, as PREFIX.KEY; empty: nowhere
};

// Runs the rows and prints each with its verdict, then a table of them all: 0 when every row
// passed, 2 for a row that does not exist.
int RunRows(const TRowsOptions& options);
