// How much memory opening a large record package takes beyond what the
// process held before: `package_memory_bench <package> <WorkSpace folder\>`.
// The package is made by scripts/bench (a 100 MB record under the package
// password), so making it does not count here. The budget is 32 MB.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "player/records/record_package.h"
#include "wingui/text.h"

namespace {

const double kBudgetMb = 32;

double Mb(SIZE_T bytes) { return bytes / (1024.0 * 1024.0); }

PROCESS_MEMORY_COUNTERS Counters() {
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return pmc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: package_memory_bench <package> <WorkSpace folder ending in \\>\n");
        return 2;
    }
    CreateDirectoryA(argv[2], nullptr);
    const PROCESS_MEMORY_COUNTERS before = Counters();
    bench::Stopwatch watch;
    sunvale::PackageResult result = sunvale::PreparePackage(wingui::GbkToWide(argv[1]), wingui::GbkToWide(argv[2]));
    const double ms = watch.ElapsedMs();
    const PROCESS_MEMORY_COUNTERS after = Counters();

    // The peaks are the process's own; anything above the figures before the
    // open was reached during it.
    const double workingSet = Mb(after.PeakWorkingSetSize) - Mb(before.WorkingSetSize);
    const double committed = Mb(after.PeakPagefileUsage) - Mb(before.PagefileUsage);
    const double grown = workingSet > committed ? workingSet : committed;
    std::printf("package opened: %s, %lld of %lld entries in %.0f ms; peak working set +%.1f MB, "
                "peak committed +%.1f MB over the figures before the open\n",
                result.opened ? "yes" : "no", static_cast<long long>(result.extracted),
                static_cast<long long>(result.entries), ms, workingSet, committed);
    // A control: the same figures must see a 48 MB block touched and freed,
    // or they say nothing here.
    {
        const SIZE_T size = 48u << 20;
        void* block = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (block) {
            for (SIZE_T i = 0; i < size; i += 4096) static_cast<char*>(block)[i] = 1;
            VirtualFree(block, 0, MEM_RELEASE);
        }
        const PROCESS_MEMORY_COUNTERS control = Counters();
        std::printf("control, 48 MB touched and freed after the open: peak working set +%.1f MB, "
                    "peak committed +%.1f MB\n",
                    Mb(control.PeakWorkingSetSize) - Mb(before.WorkingSetSize),
                    Mb(control.PeakPagefileUsage) - Mb(before.PagefileUsage));
    }
    bench::Result("package_open_100mb_peak", grown < 0 ? 0 : grown, "MB", kBudgetMb, 1.0);
    return result.opened && result.extracted == result.entries ? 0 : 1;
}
