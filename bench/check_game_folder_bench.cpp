// check_game_folder_bench.cpp: the cost of checkGameFolder on the supported
// tarvole.exe of 315,042 bytes and on a sparse one of several GiB that holds
// the same marks.  The check reads 16 bytes by two positioned reads, so the
// two figures should match and the printed ratio stay near 1; a check that
// read the whole file would take seconds on the large one.
//
// The libraries come from the in-memory loader; tarvole.exe is a real file.
// Figures worth reading come from an optimised build without sanitizers:
//   cmake -S . -B /tmp/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
//   cmake --build /tmp/bench --target check_game_folder_bench
//   /tmp/bench/bench/check_game_folder_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gamefolder/installation.h"
#include "memory_platform.h"
#include "tarvole_exe.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 31;
constexpr int kChecksPerRound = 200;

struct Folder {
    const char* label;
    fs::path path;
    std::vector<double> microseconds;  // per check, one figure per round
};

// One round of checks in `folder`: the mean time of one check.
double timeRound(const Folder& folder) {
    fs::current_path(folder.path);
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kChecksPerRound; ++i) {
        memory::platform().statusLines.clear();
        checkGameFolder();
    }
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - begin).count() / kChecksPerRound;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    fs::path previous = fs::current_path();
    fs::path base = fs::temp_directory_path() / "check-game-folder-bench";
    fs::remove_all(base);
    Folder folders[] = {{"315,042-byte tarvole.exe", base / "small", {}},
                        {"sparse tarvole.exe of 5 GiB", base / "sparse", {}}};
    const TarvoleExe kinds[] = {TarvoleExe::supported, TarvoleExe::sparse};
    int status = 0;

    memory::reset();
    memory::platform().currentDirectory = "C:\\Games\\Tarvole";
    memory::platform().libraries["C:\\Games\\Tarvole\\wsock32.dll"].exports = {"patch"};
    for (int i = 0; i < 2; ++i) {
        fs::create_directories(folders[i].path);
        std::string exe = (folders[i].path / "tarvole.exe").string();
        if (!writeTarvoleExe(exe.c_str(), kinds[i])) {
            std::fprintf(stderr, "cannot write %s\n", exe.c_str());
            status = 1;
        }
    }

    // The rounds alternate, so that both folders see the same machine load.
    for (int round = 0; status == 0 && round < kRounds; ++round) {
        for (Folder& folder : folders) folder.microseconds.push_back(timeRound(folder));
    }
    for (Folder& folder : folders) {
        fs::current_path(folder.path);
        memory::platform().statusLines.clear();
        checkGameFolder();
        const std::vector<std::string>& lines = memory::platform().statusLines;
        if (status == 0 && (lines.size() != 1 || lines[0] != "Supported TARVOLE.EXE found")) {
            std::fprintf(stderr, "%s: not recognised as supported\n", folder.label);
            status = 1;
        }
    }
    if (status == 0) {
        double small = median(folders[0].microseconds);
        double sparse = median(folders[1].microseconds);
        std::printf("checkGameFolder, median of %d rounds of %d checks\n", kRounds,
                    kChecksPerRound);
        std::printf("  %-30s %9.2f us per check\n", folders[0].label, small);
        std::printf("  %-30s %9.2f us per check\n", folders[1].label, sparse);
        std::printf("  ratio sparse / small: %.3f\n", sparse / small);
    }

    fs::current_path(previous);
    fs::remove_all(base);
    return status;
}
