// Pasting into a long list and typing in it, with the marks of the lines a run skips or sends
// twice and without them: the list box as it is, against the same box without its marker.
// Run with QT_QPA_PLATFORM=offscreen where there is no display. Usage:
//   varnock_list_bench [LINES]      (100000 when not given)
// Then one paste of 1,000 pairs with two lines of 1 MB each into the list box, and the keys.
// Prints, for two lists of LINES lines (one as a spreadsheet gives it, with a header, quotes,
// three columns and repeats; one whose second half repeats its first), the time from a paste
// to an idle event loop (median and least of several, and the thread's CPU time), the median
// and longest wait of a key press typed at the start, in the middle and at the end of the
// list, the time an undo and a redo of the paste take, and the ratios with/without.
#include <time.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "ListBox.h"

namespace {

// The list box as it was before its marks: the same paste, no marker.
class TBareListBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override {
        return source && source->hasText();
    }
    void insertFromMimeData(const QMimeData* source) override {
        insertPlainText(WithoutTextDocumentBreaks(source->text()));
        ensureCursorVisible();
    }
};

// Until nothing is left to do: posted events, zero timers, paints.
void ToIdle() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (dispatcher->processEvents(QEventLoop::AllEvents)) {
    }
}

QString Spreadsheet(int lines) {
    QStringList list{QStringLiteral("Term;Attribute")};
    for (int i = 1; i < lines; ++i) {
        if (i % 500 == 0)
            list << QStringLiteral("\"%1\";\"%2\"").arg(i).arg(2000 + i % 97);
        else if (i % 700 == 0)
            list << QStringLiteral("%1;%2;note").arg(i).arg(2000 + i % 97);
        else if (i % 900 == 0)
            list << list[i - 300];
        else
            list << QStringLiteral("%1;%2").arg(i).arg(2000 + i % 97);
    }
    return list.join(QStringLiteral("\r\n"));
}

QString Repeated(int lines) {
    QStringList list;
    for (int i = 0; i < lines; ++i) list << QStringLiteral("%1;%2").arg(i % (lines / 2)).arg(7);
    return list.join(u'\n');
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct TFigures {
    std::vector<double> pasteMs;
    std::vector<double> pasteCpuMs;
    std::vector<double> undoMs;
    std::vector<double> keyMs;
};

// One box in a window of the list's size, as the user sees it.
void ShowBox(QPlainTextEdit& box) {
    box.resize(640, 109);
    box.show();
    (void)QTest::qWaitForWindowExposed(&box);
    ToIdle();
}

void Paste(QPlainTextEdit& box, const QString& text, TFigures& figures) {
    box.clear();
    QApplication::clipboard()->setText(text);
    ToIdle();
    QElapsedTimer timer;
    timer.start();
    const double cpu = ThreadCpuMs();
    box.paste();
    ToIdle();
    figures.pasteMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    figures.pasteCpuMs.push_back(ThreadCpuMs() - cpu);
}

// Ctrl+Z takes the whole paste back, Ctrl+Shift+Z brings it again.
void UndoRedo(QPlainTextEdit& box, TFigures& figures) {
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(&box, Qt::Key_Z, modifiers);
        ToIdle();
        figures.undoMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
}

// Keys that change lines, join and split them, at three places of the list.
void Type(QPlainTextEdit& box, TFigures& figures) {
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(&box, k, modifiers);
        ToIdle();
        figures.keyMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    };
    const int blocks = box.document()->blockCount();
    for (const int line : {0, blocks / 2, blocks - 1}) {
        QTextCursor cursor(box.document()->findBlockByNumber(line));
        cursor.movePosition(QTextCursor::EndOfBlock);
        box.setTextCursor(cursor);
        box.ensureCursorVisible();
        ToIdle();
        for (int i = 0; i < 20; ++i) {
            key(Qt::Key_X);
            key(Qt::Key_Backspace);
            key(Qt::Key_Semicolon);
            key(Qt::Key_Return);
            key(Qt::Key_Backspace);
            key(Qt::Key_Backspace);
        }
        key(Qt::Key_PageDown);
        key(Qt::Key_PageUp);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(2, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    constexpr int kRounds = 9;
    std::printf(
        "%d lines; %d pastes each, taken in turns with and without marks; 126 key "
        "presses at the start, middle and end of the list\n",
        lines, kRounds);
    double worstRatio = 0, longestKey = 0;
    for (const auto& [name, text] : {std::pair{"spreadsheet", Spreadsheet(lines)},
                                     std::pair{"repeated halves", Repeated(lines)}}) {
        TBareListBox bare;
        TListBox marked;
        ShowBox(bare);
        ShowBox(marked);
        TFigures without, with, warmUp;
        Paste(bare, text, warmUp);
        Paste(marked, text, warmUp);
        for (int round = 0; round < kRounds; ++round) {
            Paste(bare, text, without);
            Paste(marked, text, with);
        }
        const std::u16string counted =
            varnock::ListCountText(marked.Marker().Counts(), varnock::TRelateMode::Relate);
        UndoRedo(bare, without);
        UndoRedo(marked, with);
        Type(bare, without);
        Type(marked, with);
        const auto least = [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
        };
        const double ratio = Median(with.pasteMs) / Median(without.pasteMs);
        worstRatio = std::max(worstRatio, ratio);
        longestKey = std::max(longestKey, *std::max_element(with.keyMs.begin(), with.keyMs.end()));
        std::printf("%s:\n", name);
        std::printf("  paste to idle, median: without marks %7.1f ms, with marks %7.1f ms, x%.2f\n",
                    Median(without.pasteMs), Median(with.pasteMs), ratio);
        std::printf("  paste to idle, least:  without marks %7.1f ms, with marks %7.1f ms, x%.2f\n",
                    least(without.pasteMs), least(with.pasteMs),
                    least(with.pasteMs) / least(without.pasteMs));
        std::printf("  paste, thread CPU:     without marks %7.1f ms, with marks %7.1f ms, x%.2f\n",
                    Median(without.pasteCpuMs), Median(with.pasteCpuMs),
                    Median(with.pasteCpuMs) / Median(without.pasteCpuMs));
        std::printf("  key press median:      without marks %7.2f ms, with marks %7.2f ms\n",
                    Median(without.keyMs), Median(with.keyMs));
        std::printf("  key press longest:     without marks %7.2f ms, with marks %7.2f ms\n",
                    *std::max_element(without.keyMs.begin(), without.keyMs.end()),
                    *std::max_element(with.keyMs.begin(), with.keyMs.end()));
        std::printf(
            "  undo, redo of the paste: without marks %.1f, %.1f ms, with marks %.1f, "
            "%.1f ms\n",
            without.undoMs[0], without.undoMs[1], with.undoMs[0], with.undoMs[1]);
        std::printf("  counted: %s\n", qPrintable(QString::fromStdU16String(counted)));
    }
    std::printf("paste with/without marks, worst median: x%.2f (target x1.20)\n", worstRatio);
    std::printf("longest key press with marks: %.2f ms (target 50 ms)\n", longestKey);

    // Lines that can never be pairs and are long enough to stall a layout that looks for a
    // word to break at: the list box alone, once, as the bare box would take many seconds.
    {
        QStringList parts;
        for (int i = 1; i <= 1000; ++i) {
            parts << QStringLiteral("%1;%2").arg(i).arg(2000 + i % 97);
            if (i == 500) parts << QString(1 << 20, QChar(u'x'));
        }
        parts << QString(1 << 20, QChar(u'7')) + QStringLiteral(";1");
        TListBox marked;
        ShowBox(marked);
        TFigures long_;
        Paste(marked, parts.join(u'\n'), long_);
        std::printf("1,000 pairs and two lines of 1 MB: paste to idle %.1f ms (target 1000 ms)\n",
                    long_.pasteMs[0]);
        std::fflush(stdout);
        Type(marked, long_);
        std::printf("  longest key press %.2f ms (target 100 ms)\n",
                    *std::max_element(long_.keyMs.begin(), long_.keyMs.end()));
    }
    return 0;
}
