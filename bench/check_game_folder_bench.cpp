// check_game_folder_bench.cpp: the cost of checkGameFolder on the supported
// tarvole.exe of 315,042 bytes and on a sparse one of several GiB that holds
// the same marks.  The check reads 16 bytes by two positioned reads, so the
// two figures should match and the printed ratio stay near 1; a check that
// read the whole file would take seconds on the large one.
//
// Then the same check with a wsock32.dll of 96 sections and a million
// export names (6 MB) beside one of a few names, both read as the file
// (Wine's built-in in its place) and as the image the loader mapped: the
// section table is read once and the search reads a logarithmic number of
// names.  Under Wine, as here, the check first copies the parts of the
// file that the loader maps for it, so the large library costs the copy
// of its 6 MB (here in memory), and the ratios show that copy.
//
// The libraries come from the in-memory loader and its files, which the
// check reads first in both cases; tarvole.exe is a real file.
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

#include "gamefolder/imageexports.h"
#include "gamefolder/installation.h"
#include "image_bytes.h"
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

// One round of checks: the mean time of one check.
double timeChecks() {
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kChecksPerRound; ++i) {
        memory::platform().statusLines.clear();
        checkGameFolder();
    }
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - begin).count() / kChecksPerRound;
}

double timeRound(const Folder& folder) {
    fs::current_path(folder.path);
    return timeChecks();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const char kWsock32[] = "C:\\Games\\Tarvole\\wsock32.dll";

// A wsock32.dll exporting `patch`, given to the check either as Wine's
// built-in in its place (the file is read) or as the folder's module (its
// mapped image is read, then the loader asked).
struct LibraryCase {
    const char* label;
    const std::string* file;
    bool builtin;
    std::vector<double> microseconds;
};

void placeLibrary(const LibraryCase& library) {
    memory::Platform& platform = memory::platform();
    platform.underWine = true;
    // Under Wine the folder's own module comes through the override.
    if (library.builtin)
        platform.environment.erase("WINEDLLOVERRIDES");
    else
        platform.environment["WINEDLLOVERRIDES"] = "wsock32=n,b";
    platform.fileBytes[kWsock32] = *library.file;
    platform.libraries[kWsock32] = memory::Library{
        library.builtin ? std::set<std::string>{"accept"} : std::set<std::string>{"patch"}, true,
        library.builtin ? wineBuiltinImage() : mappedImage(*library.file)};
}

double timeLibrary(const LibraryCase& library) {
    placeLibrary(library);
    return timeChecks();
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
    memory::platform().fileBytes[kWsock32] = namedImage({"patch"});
    memory::platform().libraries[kWsock32] =
        memory::Library{{"patch"}, true, mappedImage(namedImage({"patch"}))};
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

    // The libraries, in the folder of the small tarvole.exe.
    const std::string ordinary = namedImage({"WSAStartup", "accept", "patch", "recv", "send"});
    const std::string large = largeImage(kMaxSections, 1000000);
    LibraryCase libraries[] = {
        {"few names, file (built-in)", &ordinary, true, {}},
        {"96 sections, 10^6 names, file", &large, true, {}},
        {"few names, mapped image", &ordinary, false, {}},
        {"96 sections, 10^6 names, mapped", &large, false, {}},
    };
    if (status == 0) fs::current_path(folders[0].path);
    for (int round = 0; status == 0 && round < kRounds; ++round) {
        for (LibraryCase& library : libraries) library.microseconds.push_back(timeLibrary(library));
    }
    for (const LibraryCase& library : libraries) {
        placeLibrary(library);
        memory::platform().statusLines.clear();
        checkGameFolder();
        const std::vector<std::string>& lines = memory::platform().statusLines;
        size_t expected = library.builtin ? 2 : 1;  // the Wine line follows for the built-in
        if (status == 0 && lines.size() != expected) {
            std::fprintf(stderr, "%s: not taken for the patch\n", library.label);
            status = 1;
        }
    }
    if (status == 0) {
        std::printf("checkGameFolder with wsock32.dll of %zu and of %zu bytes\n", ordinary.size(),
                    large.size());
        for (const LibraryCase& library : libraries)
            std::printf("  %-34s %9.2f us per check\n", library.label,
                        median(library.microseconds));
        for (int i = 0; i < 4; i += 2)
            std::printf("  ratio large / few names, %s: %.3f\n",
                        libraries[i].builtin ? "file" : "mapped",
                        median(libraries[i + 1].microseconds) / median(libraries[i].microseconds));
    }

    fs::current_path(previous);
    fs::remove_all(base);
    return status;
}
