// Per-line cost of the bulk run's text work on a large list of typical pairs.
#include <benchmark/benchmark.h>

#include "BulkRelate.h"

namespace {

using namespace varnock;

constexpr std::size_t kLines = 1'000'000;
constexpr std::u16string_view kBase = u"https://ostrane.example.org:8443/";

// The list is built on the first call and shared by all three benchmarks. Each benchmark fetches
// it before its timed loop, so building it is not part of the measured time.
const std::vector<std::u16string>& TypicalList() {
    static const std::vector<std::u16string> lines = [] {
        std::vector<std::u16string> out;
        out.reserve(kLines);
        for (std::size_t i = 0; i < kLines; ++i) {
            std::u16string line;
            // The left key always has six digits: 100000 plus a value below 900000. For i =
            // 200000, 1400000 % 900000 is 500000, which gives 600000.
            for (char c : std::to_string(100000 + i * 7 % 900000)) line += char16_t(c);
            line += u';';
            // The right key cycles through 1000 to 9999, so it always has four digits. The first
            // two lines are "100000;1000" and "100007;1001".
            for (char c : std::to_string(1000 + i % 9000)) line += char16_t(c);
            out.push_back(std::move(line));
        }
        return out;
    }();
    return lines;
}

class TVectorList : public TLineSource {
public:
    explicit TVectorList(const std::vector<std::u16string>& lines) : lines_(lines) {}
    TLineCount LineCount() const override { return lines_.size(); }
    std::u16string Line(TLineCount index) const override { return lines_[index]; }

private:
    // Held by reference, not copied, so the vector must outlive this source. TypicalList's static
    // vector does.
    const std::vector<std::u16string>& lines_;
};

void SetPerLine(benchmark::State& state) {
    state.SetItemsProcessed(std::int64_t(state.iterations() * kLines));
    // The inverted rate is elapsed seconds per line, which the library prints with an SI suffix. A
    // million lines in 0.2 s come out as 200n.
    state.counters["ns_per_line"] =
        benchmark::Counter(double(state.iterations() * kLines),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SplitUrlScript(benchmark::State& state) {
    const auto& lines = TypicalList();
    for (auto _ : state) {
        for (const auto& line : lines) {
            const auto fields = SplitPairLine(line);
            // A line that does not split into exactly two fields is skipped, which also keeps
            // fields[1] in range.
            if (fields.size() != 2) continue;
            auto script = BuildRelateScript(
                BuildRelateUrl(kBase, TRelateMode::Relate, {fields[0], fields[1]}));
            benchmark::DoNotOptimize(script);
        }
    }
    SetPerLine(state);
}
BENCHMARK(SplitUrlScript)->Unit(benchmark::kMillisecond);

void PairUrlScript(benchmark::State& state) {
    const auto& lines = TypicalList();
    for (auto _ : state) {
        for (const auto& line : lines) {
            // The only step that differs from SplitUrlScript, so the gap between the two timings
            // is the cost of getting the pair out of the line.
            const auto pair = PairFromLine(line);
            if (!pair) continue;
            auto script = BuildRelateScript(BuildRelateUrl(kBase, TRelateMode::Relate, *pair));
            benchmark::DoNotOptimize(script);
        }
    }
    SetPerLine(state);
}
BENCHMARK(PairUrlScript)->Unit(benchmark::kMillisecond);

// A page that takes every statement and answers each at once.
class TCountingPage : public TPageRunner {
public:
    TBatch Run(std::span<const TStatement> statements) override {
        TBatch batch;
        batch.ran = statements.size();
        for (const auto& statement : statements)
            batch.answers.push_back({.line = statement.line, .status = 200});
        evaluated += statements.size();
        return batch;
    }
    TWait Wait(std::chrono::milliseconds) override { return {}; }
    bool StopRequested() const override { return false; }
    // Summed over all iterations and read after the loop, so that the page's work has a visible
    // result.
    std::size_t evaluated = 0;
};

void WholeRun(benchmark::State& state) {
    const TVectorList list(TypicalList());
    const std::u16string base(kBase);
    // The page and the counts are shared by all iterations, so they carry over from one run to the
    // next.
    TCountingPage page;
    TProgressCounts bar;
    for (auto _ : state) {
        auto outcome = RunBulkRelate(
            list, [&] { return base; }, [] { return TRelateMode::Relate; }, bar, page);
        benchmark::DoNotOptimize(outcome);
    }
    std::size_t evaluated = page.evaluated;
    benchmark::DoNotOptimize(evaluated);
    SetPerLine(state);
}
BENCHMARK(WholeRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
