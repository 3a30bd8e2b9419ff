// How long a user waits for a bulk run of many pairs: the real window and browser pane, the
// development server over loopback HTTP, the real jQuery. Prints its figures.
//   varnock_pane_bench [LINES]   (run with QT_QPA_PLATFORM=offscreen where there is no display)
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <cstdio>

#include "TestSupport.h"
#include "WebBrowser.h"
#include "WindowFixture.h"

using namespace varnock::testing;

namespace {

bool LoadAndWait(TWebBrowser* pane, const std::function<void()>& start) {
    QSignalSpy loaded(pane->page(), &QWebEnginePage::loadFinished);
    start();
    return loaded.wait(kTimeoutMs) && loaded.last().first().toBool();
}

}  // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 5000;
    PrepareTestBrowserEngine();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    TDevServer server;
    if (server.LoginUrl().isEmpty()) {
        std::fprintf(stderr, "the development server did not start\n");
        return 1;
    }
    TWindow w;
    w.Show();
    auto* pane = w.wbOstrane;

    w.edtURL->setText(server.LoginUrl());
    if (!LoadAndWait(pane, [&] { QTest::mouseClick(w.btnNavigate, Qt::LeftButton); }) ||
        !LoadAndWait(pane, [&] {
            PageValue(pane, QStringLiteral("username.value = '%1'; password.value = '%2'; "
                                           "document.forms[0].submit()")
                                .arg(TDevServer::kUser, server.Password()));
        })) {
        std::fprintf(stderr, "could not log in\n");
        return 1;
    }

    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("%1;%2").arg(100000 + i).arg(2000 + i % 97);
    w.mmoList->setPlainText(text.join(u'\n'));

    TServerObserver observer(server);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w.btnRelate, Qt::LeftButton);
    const qint64 runMs = clock.elapsed();
    const bool allArrived = QTest::qWaitFor(
        [&] {
            const auto relations = observer.Relations();
            return relations && relations->size() == lines;
        },
        10 * 60 * 1000);
    const qint64 totalMs = clock.elapsed();

    std::printf("pairs: %d, bar: %zu of %zu\n", lines, w.pbFeedback->Value(), w.pbFeedback->Max());
    std::printf("run (click to full bar): %lld ms, %.1f us per pair\n", runMs,
                1000.0 * double(runMs) / lines);
    std::printf("until the server held every pair: %lld ms%s\n", totalMs,
                allArrived ? "" : " (not all arrived)");
    return allArrived ? 0 : 1;
}
