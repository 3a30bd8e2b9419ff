#include "ServerWindowTest.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <algorithm>

#include "WebBrowser.h"

namespace varnock::testing {

QString Pairs(int from, int to) {
    QStringList lines;
    for (int i = from; i <= to; ++i) lines << QStringLiteral("%1;%2").arg(i).arg(i % 7 + 1);
    return lines.join(u'\n');
}

TRelations Expected(int from, int to) {
    TRelations relations;
    for (int i = from; i <= to; ++i)
        relations.append({QString::number(i), QString::number(i % 7 + 1)});
    std::sort(relations.begin(), relations.end());
    return relations;
}

QString NotHeld(const QString& list, const TRelations& held) {
    QStringList out;
    for (const QString& line : list.split(u'\n')) {
        const QStringList keys = line.split(u';');
        if (!std::binary_search(held.begin(), held.end(), qMakePair(keys[0], keys[1]))) out << line;
    }
    return out.join(u'\n');
}

QString StopReportProblem(const TReport& report, const TRelations& held, int done, int lines,
                          bool closing) {
    const QString said =
        QStringLiteral("%1 held, %2 handed over: %3").arg(held.size()).arg(done).arg(report.text);
    static const QRegularExpression stop(QStringLiteral("^Stopped at line ([\\d,]+)"));
    const auto at = stop.match(report.text);
    if (!at.hasMatch()) return said;
    const int line = at.captured(1).remove(u',').toInt();
    // Every line before the one named was done, and nothing after the lines handed over.
    const TRelations before = Expected(1, line - 1), sent = Expected(1, done);
    if (line < 1 || !std::includes(held.begin(), held.end(), before.begin(), before.end()) ||
        !std::includes(sent.begin(), sent.end(), held.begin(), held.end()))
        return QStringLiteral("not the lines named, ") + said;
    // The stop's sentence counts the pairs not sent of all the list's pairs.
    const QString first = lines > done
                              ? QStringLiteral("Stopped at line %1: %2 of %3 pairs were not sent.")
                                    .arg(Grouped(line), Grouped(lines - done), Grouped(lines))
                              : QStringLiteral("Stopped at line %1.").arg(Grouped(line));
    if (report.text.section(u'\n', 0, 0) != first) return said;
    if (line - 1 < done) {
        // The page cannot know which cancelled requests went out: each may have been done.
        static const QRegularExpression cancelled(
            QStringLiteral("\n([\\d,]+)(?: of [\\d,]+)? pairs? w(?:as|ere) cancelled before an "
                           "answer came: the server may have done (?:it|them)\\.(\n|$)"));
        const auto match = cancelled.match(report.text);
        if (!match.hasMatch() || match.captured(1).remove(u',').toInt() != done - (line - 1))
            return said;
    }
    // The next step: what Keep these lines keeps, or that the window closes.
    const QString step = closing
                             ? QStringLiteral("Varnock closes when you press OK.")
                             : QStringLiteral("Keep these lines keeps the %1 ")
                                   .arg(lines - line + 1 == 1
                                            ? QStringLiteral("1 line")
                                            : Grouped(lines - line + 1) + QStringLiteral(" lines"));
    if (!report.informativeText.startsWith(step))
        return QStringLiteral("next step \"%1\", ").arg(report.informativeText) + said;
    if (report.detailedText != Pairs(line, lines))
        return QStringLiteral("details from another line, ") + said;
    return {};
}

}  // namespace varnock::testing

using namespace varnock::testing;

void TServerWindowTest::Open(const QStringList& serverArguments) {
    server_ = std::make_unique<TDevServer>(serverArguments);
    QVERIFY2(!server_->LoginUrl().isEmpty(), "the development server did not start");
    w_ = std::make_unique<TWindow>();
    QVERIFY(w_->Complete());
}

void TServerWindowTest::Start(const QStringList& serverArguments) {
    Open(serverArguments);
    if (QTest::currentTestFailed()) return;
    w_->Show();
    Go(server_->LoginUrl());
}

void TServerWindowTest::Go(const QString& address) {
    QSignalSpy loaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
    w_->edtURL->setText(address);
    QTest::mouseClick(w_->btnNavigate, Qt::LeftButton);
    QVERIFY(loaded.wait(kTimeoutMs));
    if (load_ == TLoad::Succeeded) QVERIFY(loaded.last().first().toBool());
    QTRY_VERIFY_WITH_TIMEOUT(
        PageValue(w_->wbOstrane, QStringLiteral("typeof jQuery")).toString() == "function",
        kTimeoutMs);
}

void TServerWindowTest::LogIn() {
    QSignalSpy loaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
    PageValue(w_->wbOstrane, QStringLiteral("username.value = '%1'; password.value = '%2'; "
                                            "document.forms[0].submit()")
                                 .arg(TDevServer::kUser, server_->Password()));
    QVERIFY(loaded.wait(kTimeoutMs));
    QCOMPARE(w_->wbOstrane->url().path(), QStringLiteral("/"));
    QTRY_VERIFY_WITH_TIMEOUT(
        PageValue(w_->wbOstrane, QStringLiteral("typeof jQuery")).toString() == "function",
        kTimeoutMs);
}

QList<TReport> TServerWindowTest::Run() {
    w_->reports.clear();
    w_->ClickActionButton();
    return w_->reports;
}

QList<TReport> TServerWindowTest::Run(const QString& list) {
    w_->mmoList->setPlainText(list);
    return Run();
}
