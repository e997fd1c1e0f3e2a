// The main routine of the benchmarks that run the real program on a
// private X server of exactly the picture's size: the registered
// benchmarks, then the summary lines they collected.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "x11_session.h"

namespace drusk {

// `session` points at the server while the benchmarks run.
inline int runBenchmarksOnPrivateX(int argc, char** argv, testing::X11Session*& session,
                                   const std::vector<std::string>& summary) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    unsetenv("DISPLAY");
    auto x = std::make_unique<testing::X11Session>(640, 480);
    if (!x->ok()) {
        std::fprintf(stderr, "no X display: %s\n", x->error().c_str());
        return 1;
    }
    session = x.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    session = nullptr;
    x.reset();
    std::printf("\n");
    for (const std::string& line : summary)
        std::printf("%s\n", line.c_str());
    return 0;
}

}  // namespace drusk
