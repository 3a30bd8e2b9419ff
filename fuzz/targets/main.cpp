// One libFuzzer binary for all targets. Usage: varnock_fuzz TARGET [libFuzzer flags] [corpus]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzTargets.h"

namespace {

struct TTarget {
    const char* name;
    void (*run)(std::span<const std::uint8_t>);
};

constexpr TTarget kTargets[] = {
    {"pair_line", FuzzPairLine},
    {"relate_url", FuzzRelateUrl},
    {"relate_script", FuzzRelateScript},
};

// libFuzzer's entry points take no context, so the chosen target lives here.
const TTarget* chosen = nullptr;

}  // namespace

// Runs before libFuzzer reads its flags: takes the target's name off the command line.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (*argc >= 2)
        for (const auto& target : kTargets)
            if (std::strcmp((*argv)[1], target.name) == 0) chosen = &target;
    if (!chosen) {
        std::fprintf(stderr,
                     "usage: %s TARGET [libFuzzer flags] [corpus or inputs]\ntargets:", (*argv)[0]);
        for (const auto& target : kTargets) std::fprintf(stderr, " %s", target.name);
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    std::copy(*argv + 2, *argv + *argc + 1, *argv + 1);  // with the closing null
    --*argc;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    chosen->run({data, size});
    return 0;
}
