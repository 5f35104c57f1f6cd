// What the benchmarks share: a stopwatch, medians, and the one-line result
// format `scripts/bench` gathers into its table:
//   RESULT <name> <figure> <unit> <baseline figure> <ratio> <goal ratio>
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

class Stopwatch {
public:
    Stopwatch() {
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&start_);
    }
    double ElapsedMs() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return (now.QuadPart - start_.QuadPart) * 1000.0 / frequency_.QuadPart;
    }

private:
    LARGE_INTEGER frequency_, start_;
};

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline void Result(const char* name, double figure, const char* unit, double baseline, double goal) {
    const double ratio = baseline > 0 ? figure / baseline : 0;
    std::printf("RESULT %s %.4f %s %.4f %.3f %.2f\n", name, figure, unit, baseline, ratio, goal);
    std::fflush(stdout);
}

// Runs a sibling program of this one (same folder) and returns what it
// printed; empty when it could not be run.
inline std::string RunSibling(const std::string& exeName, const std::string& arguments = "") {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, n);
    dir.erase(dir.find_last_of('\\') + 1);
    std::string commandLine = "\"" + dir + exeName + "\" " + arguments;

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "";
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {sizeof si};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(writeEnd);
    std::string out;
    if (started) {
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) out.append(buffer, read);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(readEnd);
    return out;
}

// The figure of the first "RESULT <name> <figure> ..." line in `output`.
inline double ResultFigure(const std::string& output, const std::string& name) {
    const std::string tag = "RESULT " + name + " ";
    size_t at = output.find(tag);
    return at == std::string::npos ? 0 : std::atof(output.c_str() + at + tag.size());
}

}  // namespace bench
