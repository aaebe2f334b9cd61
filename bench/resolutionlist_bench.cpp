// resolutionlist_bench.cpp: the cost of filling the resolution list as the
// number of reported display modes grows while the number of distinct sizes
// stays near 40, as a real display reports each size once per colour depth
// and refresh rate.  Each mode's scan stops within the ~40 entries, so the
// time per reported mode (per_mode) should stay flat from 60 to 6000 modes.
//
// Figures worth reading come from an optimised build without sanitizers:
//   cmake -S . -B /tmp/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
//   cmake --build /tmp/bench --target resolutionlist_bench
//   /tmp/bench/bench/resolutionlist_bench
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "displaymodes/resolutionlist.h"
#include "memory_platform.h"
#include "settings/settings.h"

namespace {

// 40 sizes a display might offer, in the order a driver might list them.
const std::pair<int32_t, int32_t> kSizes[] = {
    {640, 480},   {720, 400},   {720, 480},   {720, 576},   {800, 600},   {832, 624},
    {960, 600},   {1024, 576},  {1024, 600},  {1024, 768},  {1088, 612},  {1152, 648},
    {1152, 864},  {1176, 664},  {1280, 720},  {1280, 768},  {1280, 800},  {1280, 960},
    {1280, 1024}, {1360, 768},  {1366, 768},  {1400, 1050}, {1440, 900},  {1440, 1080},
    {1600, 900},  {1600, 1024}, {1600, 1200}, {1680, 1050}, {1768, 992},  {1920, 1080},
    {1920, 1200}, {1920, 1440}, {2048, 1152}, {2048, 1536}, {2560, 1080}, {2560, 1440},
    {2560, 1600}, {3440, 1440}, {3840, 1600}, {3840, 2160},
};
constexpr int kSizeCount = sizeof(kSizes) / sizeof(kSizes[0]);

void BM_FillResolutionList(benchmark::State& state) {
    const int modes = static_cast<int>(state.range(0));
    memory::reset();
    memory::Platform& platform = memory::platform();
    platform.desktopWidth = 1920;
    platform.desktopHeight = 1080;
    // Each pass over the sizes stands for one colour depth and refresh rate.
    for (int i = 0; i < modes; ++i) platform.displayModes.push_back(kSizes[i % kSizeCount]);
    patchSettings = PatchSettings();
    patchSettings.width = 1280;
    patchSettings.height = 720;

    for (auto _ : state) {
        platform.listEntries.clear();
        platform.selectedEntry = -1;
        platform.insertions = 0;
        fillResolutionList();
        benchmark::DoNotOptimize(platform.listEntries.data());
    }
    if (platform.listEntries.size() != static_cast<size_t>(kSizeCount))
        state.SkipWithError("the list does not hold every size once");
    state.SetItemsProcessed(state.iterations() * modes);
    state.counters["per_mode"] = benchmark::Counter(
        static_cast<double>(modes),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FillResolutionList)->Arg(60)->Arg(600)->Arg(6000);

}  // namespace

BENCHMARK_MAIN();
