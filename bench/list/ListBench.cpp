// The list box under big and hostile pastes, row by row: what a paste, a key and an undo cost,
// the longest the event loop went without a turn (the longest time a key or a click waits for
// an answer), and the memory each part of the list holds. Run with QT_QPA_PLATFORM=offscreen
// where there is no display. Usage:
//   varnock_list_bench [LINES] [--row NAME]...     (LINES 100000 when not given; all rows)
// Rows:
//   lists    two lists of LINES lines (one as a spreadsheet gives it, with a header, quotes,
//            three columns and repeats; one whose second half repeats its first), with the
//            marks and without: paste to idle (median, least, thread CPU), keys at the start,
//            middle and end, undo and redo of the paste, and the ratios
//   long     1,000 pairs and two lines of 1 MB each, keys typed inside a long line and at its end
//   junk     5 MB of mixed junk: binary bytes, control and format characters, right-to-left
//            text, lines of every length and two of 1 MB
//   million  1,000,000 pairs (14.9 MB): the process's growth, and what each part holds (the
//            clipboard's copy, the document's text and blocks, its undo stack, the layout, the
//            marks; a screen reader's is the reader row's)
//   cycle    paste 1,000,000 pairs, a run's reading of every line, a stop, Keep these lines, and
//            the list emptied, three times: the process after each cycle against the first
//   reader   run only when named: the long, junk and million rows heard through Qt's AT-SPI
//            bridge by a listener that reads the box as Orca does (reader.py), on a session
//            bus, AT-SPI bus and Xvfb of the row's own: the longest time without an answer,
//            and what the process, the listener, the registry and the bus grew by
// Each row holds its figures against their goals and says PASS or MISS.
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "AccessibleEvents.h"
#include "ListBox.h"

namespace {

// The list box as it was before its marks: the same paste, no marker.
class TBareListBox : public QPlainTextEdit {
public:
    TBareListBox() { setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); }

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override {
        return source && source->hasText();
    }
    void insertFromMimeData(const QMimeData* source) override {
        insertPlainText(WithoutTextDocumentBreaks(source->text()));
        ensureCursorVisible();
    }
};

// The longest turn of the event loop, and the longest stretch outside it (a call the bench
// makes itself, as an event would): as long as a key or a click can wait for an answer.
double longestTurnMs = 0;

void Turn(double ms) {
    longestTurnMs = std::max(longestTurnMs, ms);
}

// Until nothing is left to do: posted events, zero timers, paints.
void ToIdle() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (;;) {
        QElapsedTimer turn;
        turn.start();
        const bool busy = dispatcher->processEvents(QEventLoop::AllEvents);
        Turn(double(turn.nsecsElapsed()) / 1e6);
        if (!busy) break;
    }
}

// A call into the box, timed as one turn, then the loop to idle; the time from the call to idle.
double Timed(const std::function<void()>& call) {
    QElapsedTimer timer;
    timer.start();
    call();
    Turn(double(timer.nsecsElapsed()) / 1e6);
    ToIdle();
    return double(timer.nsecsElapsed()) / 1e6;
}

struct TMemory {
    double rssMb = 0;   // the process as the system counts it
    double heapMb = 0;  // what malloc has handed out and not been given back
};

TMemory MemoryNow() {
    TMemory memory;
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = statm.readAll().split(' ');
        if (fields.size() > 1) memory.rssMb = fields[1].toDouble() * 4096 / 1e6;
    }
    const struct mallinfo2 info = mallinfo2();
    memory.heapMb = double(info.uordblks + info.hblkhd) / 1e6;
    return memory;
}

const char* Verdict(bool pass) {
    return pass ? "PASS" : "MISS";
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

// 1,000 pairs, a line of 1 MB without a separator after the 500th, and one of 1 MB that is a
// pair at the end.
QString LongLines() {
    QStringList parts;
    for (int i = 1; i <= 1000; ++i) {
        parts << QStringLiteral("%1;%2").arg(i).arg(2000 + i % 97);
        if (i == 500) parts << QString(1 << 20, QChar(u'x'));
    }
    parts << QString(1 << 20, QChar(u'7')) + QStringLiteral(";1");
    return parts.join(u'\n');
}

// About 5 MB of what a wrong file or a binary copied as text brings: lines of random bytes,
// control characters, format and bidirectional characters, right-to-left letters, long runs
// without a space, pairs among them, and two lines of 1 MB.
QString Junk() {
    std::mt19937 random(34);
    const auto below = [&](int n) { return int(random() % unsigned(n)); };
    const char16_t odd[] = {0x0000, 0x0007, 0x001B, 0x007F, 0x0085, 0x00AD, 0x061C, 0x200B,
                            0x200E, 0x200F, 0x202A, 0x202E, 0x2066, 0x2069, 0xFEFF, 0xFFFD,
                            0x05D0, 0x0627, 0x0915, 0x4E2D, 0xD83D, 0xDE00, 0x0301, 0x2028};
    QString text;
    text.reserve(5'000'000);
    int lines = 0;
    while (text.size() < 4'900'000) {
        ++lines;
        if (lines == 60'000 || lines == 120'000) {
            // A megabyte of bytes as Latin-1, a few breaks' worth of spaces among them.
            for (int i = 0; i < (1 << 20); ++i) {
                const int c = below(256);
                text += c == '\n' || c == '\r' ? QChar(u' ') : QChar(char16_t(c));
            }
        } else {
            switch (below(6)) {
                case 0: {  // a pair
                    text += QStringLiteral("%1;%2").arg(below(1'000'000)).arg(below(5000));
                    break;
                }
                case 1: {  // bytes
                    const int length = 1 + below(below(20) == 0 ? 4000 : 60);
                    for (int i = 0; i < length; ++i) {
                        const int c = below(256);
                        text += c == '\n' || c == '\r' ? QChar(u'.') : QChar(char16_t(c));
                    }
                    break;
                }
                case 2: {  // a pair with characters that hide or turn it
                    text += QChar(odd[below(int(std::size(odd)))]);
                    text += QStringLiteral("%1;%2").arg(below(100000)).arg(below(100));
                    text += QChar(odd[below(int(std::size(odd)))]);
                    break;
                }
                case 3: {  // mixed scripts and controls
                    const int length = 1 + below(80);
                    for (int i = 0; i < length; ++i)
                        text += below(3) == 0 ? QChar(odd[below(int(std::size(odd)))])
                                              : QChar(char16_t(u'a' + below(26)));
                    break;
                }
                case 4:  // an empty line
                    break;
                default: {  // a spreadsheet's row
                    text += QStringLiteral("\"%1\",\"%2\",\"note %3\"")
                                .arg(below(100000))
                                .arg(below(100))
                                .arg(below(10));
                    break;
                }
            }
        }
        text += below(10) == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n");
    }
    return text;
}

// A million pairs of a 7-digit term and a 6-digit attribute: 15 bytes a line, 14.9 MB.
QString MillionPairs() {
    QString text;
    text.reserve(15'000'000);
    for (int i = 0; i < 1'000'000; ++i) {
        text += QString::number(1'000'000 + i);
        text += u';';
        text += QString::number(100'000 + (i * 7) % 900'000);
        text += u'\n';
    }
    text.chop(1);
    return text;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Longest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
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
    const double cpu = ThreadCpuMs();
    figures.pasteMs.push_back(Timed([&] { box.paste(); }));
    figures.pasteCpuMs.push_back(ThreadCpuMs() - cpu);
}

// Ctrl+Z takes the whole paste back, Ctrl+Shift+Z brings it again.
void UndoRedo(QPlainTextEdit& box, TFigures& figures) {
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier})
        figures.undoMs.push_back(Timed([&] { QTest::keyClick(&box, Qt::Key_Z, modifiers); }));
}

void Key(QPlainTextEdit& box, TFigures& figures, Qt::Key k,
         Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    figures.keyMs.push_back(Timed([&] { QTest::keyClick(&box, k, modifiers); }));
}

// The cursor at a place of a line, in view.
void PlaceCursor(QPlainTextEdit& box, int line, int column) {
    const QTextBlock block = box.document()->findBlockByNumber(line);
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + std::clamp(column, 0, block.length() - 1));
    box.setTextCursor(cursor);
    box.ensureCursorVisible();
    ToIdle();
}

// Keys that change lines, join and split them, where the cursor is.
void TypeHere(QPlainTextEdit& box, TFigures& figures, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        Key(box, figures, Qt::Key_X);
        Key(box, figures, Qt::Key_Backspace);
        Key(box, figures, Qt::Key_Semicolon);
        Key(box, figures, Qt::Key_Return);
        Key(box, figures, Qt::Key_Backspace);
        Key(box, figures, Qt::Key_Backspace);
    }
    Key(box, figures, Qt::Key_Right);
    Key(box, figures, Qt::Key_Left);
    Key(box, figures, Qt::Key_Down);
    Key(box, figures, Qt::Key_Up);
    Key(box, figures, Qt::Key_PageDown);
    Key(box, figures, Qt::Key_PageUp);
}

// The same keys at the end of the first, the middle and the last line.
void Type(QPlainTextEdit& box, TFigures& figures) {
    const int blocks = box.document()->blockCount();
    for (const int line : {0, blocks / 2, blocks - 1}) {
        PlaceCursor(box, line, std::numeric_limits<int>::max());
        TypeHere(box, figures, 20);
    }
}

// The list's lines that are longer than a megabyte's half.
std::vector<int> LongLinesOf(const QTextDocument& document) {
    std::vector<int> lines;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next())
        if (block.length() > (1 << 19)) lines.push_back(block.blockNumber());
    return lines;
}

// Keys inside each long line, at its start, in its middle and at its end, and a click there.
void TypeInLongLines(QPlainTextEdit& box, TFigures& figures) {
    for (const int line : LongLinesOf(*box.document())) {
        const int length = box.document()->findBlockByNumber(line).length() - 1;
        for (const int column : {0, length / 2, length}) {
            PlaceCursor(box, line, column);
            TypeHere(box, figures, 3);
            figures.keyMs.push_back(Timed([&] {
                QTest::mouseClick(box.viewport(), Qt::LeftButton, {},
                                  box.cursorRect().center() + QPoint(20, 0));
            }));
        }
    }
}

// The two lists of LINES lines, with and without the marks.
void ListsRow(int lines) {
    constexpr int kRounds = 9;
    std::printf(
        "lists: %d lines; %d pastes each, taken in turns with and without marks; keys "
        "at the start, middle and end of the list\n",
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
        longestKey = std::max(longestKey, Longest(with.keyMs));
        std::printf("  %s:\n", name);
        std::printf(
            "    paste to idle, median: without marks %7.1f ms, with marks %7.1f ms, x%.2f\n",
            Median(without.pasteMs), Median(with.pasteMs), ratio);
        std::printf(
            "    paste to idle, least:  without marks %7.1f ms, with marks %7.1f ms, x%.2f\n",
            least(without.pasteMs), least(with.pasteMs),
            least(with.pasteMs) / least(without.pasteMs));
        std::printf(
            "    paste, thread CPU:     without marks %7.1f ms, with marks %7.1f ms, x%.2f\n",
            Median(without.pasteCpuMs), Median(with.pasteCpuMs),
            Median(with.pasteCpuMs) / Median(without.pasteCpuMs));
        std::printf("    key press median:      without marks %7.2f ms, with marks %7.2f ms\n",
                    Median(without.keyMs), Median(with.keyMs));
        std::printf("    key press longest:     without marks %7.2f ms, with marks %7.2f ms\n",
                    Longest(without.keyMs), Longest(with.keyMs));
        std::printf(
            "    undo, redo of the paste: without marks %.1f, %.1f ms, with marks %.1f, "
            "%.1f ms\n",
            without.undoMs[0], without.undoMs[1], with.undoMs[0], with.undoMs[1]);
        std::printf("    counted: %s\n", qPrintable(QString::fromStdU16String(counted)));
    }
    std::printf("  paste with/without marks, worst median: x%.2f (goal x1.20) %s\n", worstRatio,
                Verdict(worstRatio <= 1.2));
    std::printf("  longest key press with marks: %.2f ms (goal 50 ms) %s\n", longestKey,
                Verdict(longestKey <= 50));
}

// A hostile paste into the list box alone: the paste, keys everywhere, inside the long lines,
// an undo and a redo; the longest answer and turn against their goals.
void HostileRow(const char* name, const QString& text) {
    const TMemory before = MemoryNow();
    longestTurnMs = 0;
    TFigures figures;
    {
        TListBox marked;
        ShowBox(marked);
        Paste(marked, text, figures);
        const TMemory pasted = MemoryNow();
        std::printf("%s: %s characters in %d lines\n", name,
                    qPrintable(QLocale::c().toString(text.size())),
                    marked.document()->blockCount());
        std::printf("  paste to idle %.1f ms; the process grew %.0f MB, the heap %.0f MB\n",
                    figures.pasteMs[0], pasted.rssMb - before.rssMb, pasted.heapMb - before.heapMb);
        std::fflush(stdout);
        Type(marked, figures);
        TypeInLongLines(marked, figures);
        UndoRedo(marked, figures);
        std::printf("  keys and clicks: %zu, median %.2f ms, longest %.2f ms (goal 100 ms) %s\n",
                    figures.keyMs.size(), Median(figures.keyMs), Longest(figures.keyMs),
                    Verdict(Longest(figures.keyMs) <= 100));
        std::printf("  undo, redo of the paste: %.1f, %.1f ms\n", figures.undoMs[0],
                    figures.undoMs[1]);
    }
    std::printf("  longest time without an answer: %.1f ms (goal 1000 ms) %s\n", longestTurnMs,
                Verdict(longestTurnMs <= 1000));
    QApplication::clipboard()->clear();
    ToIdle();
}

// What a box holds of a paste: the heap it took, with the clipboard's copy already made.
double HeapOfPaste(QPlainTextEdit& box) {
    ShowBox(box);
    const double before = MemoryNow().heapMb;
    box.paste();
    ToIdle();
    return MemoryNow().heapMb - before;
}

// A million pairs pasted: what the process grows by, and the keys in them.
void MillionPaste(const QString& text) {
    longestTurnMs = 0;
    ToIdle();
    const TMemory before = MemoryNow();
    TFigures figures;
    {
        TListBox marked;
        ShowBox(marked);
        QApplication::clipboard()->setText(text);
        ToIdle();
        figures.pasteMs.push_back(Timed([&] { marked.paste(); }));
        const TMemory pasted = MemoryNow();
        std::printf("  paste to idle %.1f ms; longest time without an answer %.1f ms\n",
                    figures.pasteMs[0], longestTurnMs);
        std::printf(
            "  the process grew %.0f MB (goal 400 MB) %s; the heap %.0f MB; the text is %.0f MB "
            "as UTF-16\n",
            pasted.rssMb - before.rssMb, Verdict(pasted.rssMb - before.rssMb <= 400),
            pasted.heapMb - before.heapMb, double(text.size()) * 2 / 1e6);
        Type(marked, figures);
        UndoRedo(marked, figures);
        std::printf("  keys: longest %.2f ms (goal 100 ms) %s; undo, redo %.1f, %.1f ms\n",
                    Longest(figures.keyMs), Verdict(Longest(figures.keyMs) <= 100),
                    figures.undoMs[0], figures.undoMs[1]);
        std::printf("  longest time without an answer: %.1f ms (goal 1000 ms) %s\n", longestTurnMs,
                    Verdict(longestTurnMs <= 1000));
    }
    QApplication::clipboard()->clear();
    ToIdle();
    malloc_trim(0);
}

// The marks alone, from the lines as the list box reads them.
double HeapOfMarks(const QString& text) {
    const QStringList lines = text.split(u'\n');
    const double before = MemoryNow().heapMb;
    varnock::TListMarks listMarks;
    class TLines : public varnock::TLineSource {
    public:
        explicit TLines(const QStringList& lines) : lines_(lines) {}
        varnock::TLineCount LineCount() const override {
            return varnock::TLineCount(lines_.size());
        }
        std::u16string Line(varnock::TLineCount i) const override {
            return lines_[qsizetype(i)].toStdU16String();
        }

    private:
        const QStringList& lines_;
    };
    listMarks.Replace(0, 0, varnock::TLineCount(lines.size()), TLines(lines));
    return MemoryNow().heapMb - before;
}

// Each part's share of a million pairs, the difference between two boxes' heaps.
void MillionParts(const QString& text) {
    const double clipboardBefore = MemoryNow().heapMb;
    QApplication::clipboard()->setText(text);
    (void)QApplication::clipboard()->mimeData()->text();
    ToIdle();
    const double clipboard = MemoryNow().heapMb - clipboardBefore;
    double withoutUndo = 0, withUndo = 0, widthChange = 0, widthChangeMs = 0;
    {
        TListBox marked;
        marked.setUndoRedoEnabled(false);
        withoutUndo = HeapOfPaste(marked);
    }
    malloc_trim(0);
    {
        TListBox marked;
        withUndo = HeapOfPaste(marked);
        // A wider window: Qt lays the document out again, with a layout for every line.
        const double before = MemoryNow().heapMb;
        widthChangeMs = Timed([&] { marked.resize(marked.width() + 100, marked.height()); });
        widthChange = MemoryNow().heapMb - before;
    }
    malloc_trim(0);
    const double marks = HeapOfMarks(text);
    malloc_trim(0);
    std::printf(
        "  parts of the heap: the clipboard's copy %.0f MB; the document's text, blocks and "
        "layouts of the lines in view %.0f MB; its undo stack %.0f MB; the marks %.0f MB (a "
        "screen reader's share: the reader row)\n",
        clipboard, withoutUndo - marks, withUndo - withoutUndo, marks);
    std::printf("  a change of the box's width: %.0f ms, %+.0f MB\n", widthChangeMs, widthChange);
    QApplication::clipboard()->clear();
    ToIdle();
}

void MillionRow() {
    const QString text = MillionPairs();
    std::printf("million: 1,000,000 pairs, %.1f MB as UTF-8\n", double(text.toUtf8().size()) / 1e6);
    MillionPaste(text);
    MillionParts(text);
}

// What a run reads of the list: every line as it gets to it.
std::size_t ReadAsARun(const QPlainTextEdit& box) {
    const TDocumentLines lines(*box.document());
    std::size_t characters = 0;
    for (varnock::TLineCount i = 0; i < lines.LineCount(); ++i) characters += lines.Line(i).size();
    return characters;
}

// Paste, a run's reading, a stop at line 1,854, Keep these lines, the list emptied with
// Ctrl+A and Delete: the process after each cycle, and after the last, against the first.
void CycleRow() {
    constexpr int kCycles = 3;
    const QString text = MillionPairs();
    std::printf(
        "cycle: %d times paste 1,000,000 pairs, read them as a run does, stop at line "
        "1,854, keep the lines from there, empty the list\n",
        kCycles);
    longestTurnMs = 0;
    const TMemory before = MemoryNow();
    std::vector<TMemory> after;
    TListBox marked;
    ShowBox(marked);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        QApplication::clipboard()->setText(text);
        ToIdle();
        const double paste = Timed([&] { marked.paste(); });
        const TMemory pasted = MemoryNow();
        (void)ReadAsARun(marked);
        QStringList kept;
        const TDocumentLines lines(*marked.document());
        for (varnock::TLineCount i = 1853; i < lines.LineCount(); ++i)
            kept << QString::fromStdU16String(lines.Line(i));
        const double keep = Timed([&] { marked.ReplaceLines(kept); });
        kept.clear();
        const TMemory keptMemory = MemoryNow();
        const int keptLines = marked.document()->blockCount();
        const double empty = Timed([&] {
            QTest::keyClick(&marked, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(&marked, Qt::Key_Delete);
        });
        QApplication::clipboard()->clear();
        ToIdle();
        after.push_back(MemoryNow());
        std::printf(
            "  cycle %d: paste %.0f ms, keep %.0f ms (%d lines), empty %.0f ms; the process "
            "%+.0f MB after the paste, %+.0f MB after keep, %+.0f MB emptied (heap %+.0f MB)\n",
            cycle + 1, paste, keep, keptLines, empty, pasted.rssMb - before.rssMb,
            keptMemory.rssMb - before.rssMb, after.back().rssMb - before.rssMb,
            after.back().heapMb - before.heapMb);
        std::fflush(stdout);
    }
    // Ctrl+Z brings the last list back, and the first line of it is the one after the stop:
    // the key's own turn, and the list back, in steps.
    const double emptied = MemoryNow().rssMb;
    QElapsedTimer undo;
    undo.start();
    QTest::keyClick(&marked, Qt::Key_Z, Qt::ControlModifier);
    const double keyMs = double(undo.nsecsElapsed()) / 1e6;
    Turn(keyMs);
    ToIdle();
    const double backMs = double(undo.nsecsElapsed()) / 1e6;
    std::printf(
        "  Ctrl+Z after the last: %d lines, the first %s; the key's turn %.0f ms (goal 100 ms) "
        "%s, the list back in %.0f ms; the emptied list held %+.0f MB of the process\n",
        marked.document()->blockCount(), qPrintable(marked.document()->firstBlock().text()), keyMs,
        Verdict(keyMs <= 100), backMs, emptied - before.rssMb);
    const double growth = after.back().rssMb - after.front().rssMb;
    std::printf(
        "  the process after the last cycle against the first: %+.0f MB (goal 0, within "
        "20 MB) %s\n",
        growth, Verdict(growth <= 20));
    std::printf("  longest time without an answer: %.1f ms (goal 1000 ms) %s\n", longestTurnMs,
                Verdict(longestTurnMs <= 1000));
}

// The reader row: the box as a screen reader hears it, through Qt's AT-SPI bridge and the
// AT-SPI bus to a listener that reads it as Orca does (reader.py). The bench runs it again
// under a home, a session bus and an X display of its own (Qt's bridge needs X11), which it
// ends with the row.
const char* const kReaderSession = "VARNOCK_LIST_BENCH_READER";

bool WantsReader(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--row") == 0 && std::strcmp(argv[i + 1], "reader") == 0)
            return true;
    return false;
}

// The reader row alone, in its own session; returns its status.
int RunReaderInItsSession() {
    const QByteArray self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toLocal8Bit();
    const QByteArray support = VARNOCK_SOURCE_DIR "/tests/support/";
    const std::vector<QByteArray> command{support + "isolated",
                                          "dbus-run-session",
                                          "--",
                                          support + "with-xvfb",
                                          self,
                                          "--row",
                                          "reader"};
    std::vector<char*> arguments;
    for (const QByteArray& argument : command)
        arguments.push_back(const_cast<char*>(argument.data()));
    arguments.push_back(nullptr);
    // First the same keys with nothing listening, on the same display: what X11 costs alone.
    for (const char* const listening : {"0", "1"}) {
        qputenv(kReaderSession, listening);
        if (std::strcmp(listening, "1") == 0)
            qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        else
            qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            execv(arguments[0], arguments.data());
            std::perror("reader row");
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    return 0;
}

// The listener of reader.py on this process, started and ended by the row.
class TListener {
public:
    explicit TListener(bool listening) {
        if (!listening) return;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(VARNOCK_SOURCE_DIR "/bench/list/reader.py"),
                        QString::number(QCoreApplication::applicationPid())});
        ready_ = Line().startsWith("ready");
    }
    ~TListener() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(1000);
    }
    bool Ready() const { return ready_ || process_.program().isEmpty(); }
    bool Listening() const { return ready_; }

    struct TReport {
        QMap<QByteArray, double> figures;  // reader.py's report, by name
        double catchUpMs = 0;              // from the box's idle to the listener's
    };
    // What the listener heard since the last report, once it has caught up.
    TReport Report() {
        if (!ready_) return {};
        QElapsedTimer waited;
        waited.start();
        process_.write("report\n");
        const QList<QByteArray> words = Line().split(' ');
        TReport report;
        report.catchUpMs = double(waited.elapsed()) - 500;  // reader.py's quiet time
        for (qsizetype i = 0; i + 1 < words.size(); i += 2)
            report.figures[words[i]] = words[i + 1].toDouble();
        return report;
    }

private:
    // The listener's next line; the loop runs meanwhile, as it answers the listener's queries:
    // each wait's work timed as a turn, from the first event after it woke to its end.
    QByteArray Line() {
        QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
        TWoken woken;
        QCoreApplication::instance()->installEventFilter(&woken);
        const QMetaObject::Connection blocks = QObject::connect(
            dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] { woken.Reset(); });
        QElapsedTimer waited;
        waited.start();
        while (!process_.canReadLine() && process_.state() != QProcess::NotRunning &&
               waited.elapsed() < 600'000) {
            woken.Reset();
            dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
            Turn(woken.Ms());
        }
        QObject::disconnect(blocks);
        QCoreApplication::instance()->removeEventFilter(&woken);
        return process_.readLine().trimmed();
    }

    // When the first event came after the loop last blocked.
    class TWoken : public QObject {
    public:
        void Reset() { since_.invalidate(); }
        double Ms() const { return since_.isValid() ? double(since_.nsecsElapsed()) / 1e6 : 0; }

    protected:
        bool eventFilter(QObject*, QEvent*) override {
            if (!since_.isValid()) since_.start();
            return false;
        }

    private:
        QElapsedTimer since_;
    };

    QProcess process_;
    bool ready_ = false;
};

// One case of the reader row: what the box's process, the listener, the registry and the bus
// grew by, and how long the box and the listener took.
void ReaderCase(TListener& listener, const char* name,
                const std::function<void(TListBox&)>& steps) {
    (void)listener.Report();
    longestTurnMs = 0;
    const TMemory before = MemoryNow();
    const TListener::TReport start = listener.Report();
    TListener::TReport heard;
    double toIdleMs = 0;
    {
        TListBox box;
        ShowBox(box);
        box.activateWindow();
        box.setFocus();
        (void)QTest::qWaitForWindowActive(&box);
        QElapsedTimer timer;
        timer.start();
        steps(box);
        toIdleMs = double(timer.nsecsElapsed()) / 1e6;
        heard = listener.Report();
    }
    const TMemory after = MemoryNow();
    const auto grown = [&](const char* part) {
        return (heard.figures.value(part) - start.figures.value(part)) / 1e3;
    };
    if (!listener.Listening()) {
        std::printf("  %s: %.0f ms to idle; the process grew %+.0f MB (heap %+.0f MB)\n", name,
                    toIdleMs, after.rssMb - before.rssMb, after.heapMb - before.heapMb);
    } else {
        std::printf(
            "  %s: %.0f ms to idle; heard %.0f events with %.0f characters inserted and %.0f "
            "deleted, %.0f queries taking %.0f ms, the longest event %.0f ms; the listener caught "
            "up %.0f ms after the box\n",
            name, toIdleMs, heard.figures.value("events"), heard.figures.value("inserted"),
            heard.figures.value("deleted"), heard.figures.value("queries"),
            heard.figures.value("query_ms"), heard.figures.value("longest_ms"),
            std::max(0.0, heard.catchUpMs));
        std::printf(
            "    grew: the process %+.0f MB (heap %+.0f MB), the listener %+.0f MB, the registry "
            "%+.0f MB, the AT-SPI bus %+.0f MB\n",
            after.rssMb - before.rssMb, after.heapMb - before.heapMb, grown("listener_kb"),
            grown("registry_kb"), grown("bus_kb"));
    }
    std::printf("    longest time without an answer: %.1f ms (goal 1000 ms) %s\n", longestTurnMs,
                Verdict(longestTurnMs <= 1000));
    std::fflush(stdout);
    QApplication::clipboard()->clear();
    ToIdle();
    malloc_trim(0);
}

// With the bridge on, a key goes to the registry first and reaches the box when the registry
// answers, later than the key's own time here: its wait shows in the longest time without an
// answer, not among the keys.
void ReaderKeys(const TFigures& figures) {
    std::printf("    keys and clicks: %zu, median %.2f ms, longest %.2f ms (goal 100 ms) %s%s\n",
                figures.keyMs.size(), Median(figures.keyMs), Longest(figures.keyMs),
                Verdict(Longest(figures.keyMs) <= 100),
                QAccessible::isActive() ? " (the bridge hands them on later)" : "");
}

void ReaderRow() {
    const bool listening = qgetenv(kReaderSession) != "0";
    std::printf("reader: %s\n", listening ? "the box heard through AT-SPI by a listener that "
                                            "reads it as Orca does"
                                          : "the same on X11 with nothing listening");
    // The program's accessibility handler, as the window's pane keeps it installed.
    const accessible_events::TInstalled handler;
    TListener listener(listening);
    if (!listener.Ready()) {
        std::printf("  the listener did not start: MISS\n");
        return;
    }
    const auto hostile = [](const QString& text) {
        return [text](TListBox& box) {
            TFigures figures;
            Paste(box, text, figures);
            Type(box, figures);
            TypeInLongLines(box, figures);
            UndoRedo(box, figures);
            ReaderKeys(figures);
        };
    };
    ReaderCase(listener, "1,000 pairs and two lines of 1 MB", hostile(LongLines()));
    ReaderCase(listener, "5 MB of junk", hostile(Junk()));
    ReaderCase(listener, "1,000,000 pairs pasted, typed in, Ctrl+A Delete, Ctrl+Z",
               [text = MillionPairs()](TListBox& box) {
                   TFigures figures;
                   Paste(box, text, figures);
                   Type(box, figures);
                   Key(box, figures, Qt::Key_A, Qt::ControlModifier);
                   const double deleted = Timed([&] { QTest::keyClick(&box, Qt::Key_Delete); });
                   const double undone =
                       Timed([&] { QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier); });
                   std::printf(
                       "    Delete to idle %.0f ms, Ctrl+Z to idle %.0f ms, %d lines back\n",
                       deleted, undone, box.document()->blockCount());
                   ReaderKeys(figures);
               });
}

}  // namespace

int main(int argc, char** argv) {
    // The reader row needs a session and a display of its own; the other rows run here.
    const bool reader = WantsReader(argc, argv);
    const bool readerSession = qEnvironmentVariableIsSet(kReaderSession);
    if (reader && !readerSession) {
        const int status = RunReaderInItsSession();
        if (status != 0 || argc == 3) return status;
    }
    QApplication app(argc, argv);
    if (readerSession) {
        ReaderRow();
        return 0;
    }
    int lines = 100000;
    std::set<QString> rows;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--row") && i + 1 < arguments.size())
            rows.insert(arguments[++i]);
        else
            lines = std::max(2, arguments[i].toInt());
    }
    const auto wanted = [&](const char* row) {
        return (rows.empty() && !reader) || rows.count(QLatin1String(row)) != 0;
    };
    if (wanted("lists")) ListsRow(lines);
    std::fflush(stdout);
    if (wanted("long")) HostileRow("long: 1,000 pairs and two lines of 1 MB", LongLines());
    std::fflush(stdout);
    if (wanted("junk")) HostileRow("junk", Junk());
    std::fflush(stdout);
    if (wanted("million")) MillionRow();
    std::fflush(stdout);
    if (wanted("cycle")) CycleRow();
    return 0;
}
