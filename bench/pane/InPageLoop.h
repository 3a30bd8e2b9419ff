#pragma once

#include <QString>
#include <QWebEnginePage>
#include <optional>

// (b), the browser's floor: the run's number of requests made by a loop inside the page, which
// keeps some outstanding and sends the next as each answer comes.

// How the page itself sends the requests of (b): its jQuery or its fetch, and how many of them
// it keeps outstanding.
struct TInPageWay {
    QString call;  // "ajax" or "fetch"
    int outstanding = 0;
};

// The way measured fastest, 2,000 pairs with and without --answer-delay 20 over HTTP/1.1, on
// Qt 6.4 and Qt 6.8 alike: fetch costs the renderer's main thread less than $.ajax, and 16
// outstanding are as fast as more at the browser's 6 connections to a server.
TInPageWay FastestInPageWay();

// "fetch:16" and the like; nothing for anything else.
std::optional<TInPageWay> InPageWayOf(const QString& text);

// What the loop took, in the page's time, and the requests that failed; nothing when it could
// not start.
struct TInPageResult {
    double ms = 0;
    int failed = 0;
};

// Relates `count` pairs from term key `first` on against `base`, the way `way` says.
std::optional<TInPageResult> RunInPageLoop(QWebEnginePage* page, const QString& base, int first,
                                           int count, const TInPageWay& way);
