// How much memory the Updater takes to bring in one large file, against a
// small one: `updater_memory_bench <Updater.exe> <work folder\>`. A loopback
// server in this program publishes version 1.1 with one file; the Updater,
// started as the player starts it, streams it to disk. Its peak working set
// must not follow the file's size (goal: at most 1.5 times the small run's).
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "updater/file_digest.h"

namespace {

// Both the server's sends and the digest step by this size, so a file size that is not a multiple
// ends with one shorter piece.
const size_t kBlock = 1u << 20;

// The file's bytes: one 1 MiB block over and over, cheap to make and to send.
std::string Block() {
    std::string block(kBlock, '\0');
    // Each byte is one of 26 lowercase letters, picked by index. The i / 251 term shifts the
    // pattern as the block goes on.
    for (size_t i = 0; i < kBlock; ++i) block[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return block;
}

// Hashes exactly the bytes the server will send: the block repeated, the last piece cut to what
// remains. A 16 MiB file takes 16 full adds, and 1 GiB takes 1024.
std::string FileDigest(const std::string& block, unsigned long long size) {
    updater::Md5 md5;
    for (unsigned long long sent = 0; sent < size; sent += kBlock)
        md5.Add(block.data(), static_cast<size_t>(size - sent < kBlock ? size - sent : kBlock));
    return md5.Finish();
}

bool SendAll(SOCKET s, const char* data, size_t size) {
    while (size > 0) {
        // send may take fewer bytes than asked, so the loop resends the rest. A result of zero or
        // less ends the loop with false.
        int n = send(s, data, static_cast<int>(size), 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Serves the update list and the file, one request per connection, until stopped.
class Server {
public:
    // Port 0 in the address lets the system pick a free loopback port, which getsockname reads
    // back. The thread starts last, after listen. block_ is only a reference, so the caller's
    // block must outlive the server; in UpdateOnce it is declared first and destroyed last.
    Server(const std::string& block, unsigned long long size, std::string list)
        : block_(block), size_(size), list_(std::move(list)) {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 8);
        thread_ = std::thread([this] { Run(); });
    }
    ~Server() {
        // Closing the listener makes the blocked accept fail, so Run wakes, sees stopping_ and
        // returns before the join.
        stopping_ = true;
        closesocket(listener_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    void Run() {
        while (!stopping_) {
            SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) continue;
            std::string request;
            char buf[4096];
            // Reads until the end of the headers. A closed or failed connection stops the read
            // with whatever has arrived.
            while (request.find("\r\n\r\n") == std::string::npos) {
                int n = recv(client, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            // Each path is matched with the space that follows it in the request line, so only
            // these exact names match. Anything else gets a 404 with a length of 0.
            const bool list = request.find("/1.1/updatelist.txt ") != std::string::npos;
            const bool file = request.find("/1.1/big.dat ") != std::string::npos;
            std::string head = list || file ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
            const unsigned long long length = list ? list_.size() : file ? size_ : 0;
            head += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
            bool ok = SendAll(client, head.data(), head.size());
            if (list) SendAll(client, list_.data(), list_.size());
            // The file is streamed by resending the one block, and sending stops at the first
            // failed send.
            for (unsigned long long sent = 0; file && ok && sent < size_; sent += kBlock)
                ok = SendAll(client, block_.data(),
                             static_cast<size_t>(size_ - sent < kBlock ? size_ - sent : kBlock));
            // Ending the send side before closing lets the Updater read to the end of the body.
            shutdown(client, SD_SEND);
            closesocket(client);
        }
    }

    const std::string& block_;
    unsigned long long size_;
    std::string list_;
    SOCKET listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

struct Run {
    // Set only when big.dat reached exactly the served size within the wait.
    bool replaced = false;
    double seconds = 0;
    double peakMb = 0;
};

// One update of `size` bytes in a fresh installation under `work`.
Run UpdateOnce(const std::wstring& updater, const std::wstring& work, unsigned long long size) {
    const std::string block = Block();
    // The update list is one line, the file name and its digest joined by '|'.
    Server server(block, size, "big.dat|" + FileDigest(block, size) + "\r\n");
    // Each size gets its own folder, such as "install 16777216\" for the small run.
    const std::wstring dir = work + L"install " + std::to_wstring(size) + L"\\";
    CreateDirectoryW(dir.c_str(), nullptr);
    CreateDirectoryW((dir + L"config").c_str(), nullptr);
    CopyFileW(updater.c_str(), (dir + L"Updater.exe").c_str(), FALSE);
    WritePrivateProfileStringW(L"Servers", L"Update",
                               (L"http://127.0.0.1:" + std::to_wstring(server.port())).c_str(),
                               (dir + L"config\\config.ini").c_str());

    Run run;
    std::wstring app = dir + L"Updater.exe";
    // The Updater gets 1.0 and 1.1 as its two arguments.
    std::wstring line = L"\"" + app + L"\" 1.0 1.1";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(app.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                        &si, &pi))
        return run;
    CloseHandle(pi.hThread);
    bench::Stopwatch watch;
    const std::wstring target = dir + L"big.dat";
    // Polls every 50 ms, for at most 600 000 ms, until big.dat has its full size. The size is
    // built from the high and low halves.
    while (watch.ElapsedMs() < 600000) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data) &&
            ((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) == size) {
            run.replaced = true;
            break;
        }
        Sleep(50);
    }
    // Timing starts after CreateProcess and may include up to 50 ms of polling lag.
    run.seconds = watch.ElapsedMs() / 1000;
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    // The peak is read while the Updater still runs; it is then stopped whatever it was doing
    // after the file became whole.
    GetProcessMemoryInfo(pi.hProcess, &pmc, sizeof pmc);
    run.peakMb = pmc.PeakWorkingSetSize / (1024.0 * 1024.0);
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    // Only the downloaded file is removed; the installation folder stays.
    DeleteFileW(target.c_str());
    return run;
}

}  // namespace

int main() {
    int argc = 0;
    // The arguments are read wide so that paths keep their characters; argv[0] is this program.
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3) {
        std::printf("usage: updater_memory_bench <Updater.exe> <work folder ending in \\>\n");
        return 2;
    }
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    // The large file is 64 times the small one.
    const unsigned long long small = 16ull << 20, large = 1ull << 30;
    const Run baseline = UpdateOnce(argv[1], argv[2], small);
    const Run big = UpdateOnce(argv[1], argv[2], large);
    std::printf("16 MiB file: %s in %.1f s, peak working set %.1f MB; 1 GiB file: %s in %.1f s, "
                "peak working set %.1f MB\n",
                baseline.replaced ? "replaced" : "NOT replaced", baseline.seconds, baseline.peakMb,
                big.replaced ? "replaced" : "NOT replaced", big.seconds, big.peakMb);
    // A figure is reported only when both runs completed, with the large peak allowed up to 1.5
    // times the small one's.
    if (baseline.replaced && big.replaced)
        bench::Result("updater_peak_memory_1gib_file", big.peakMb, "MB", baseline.peakMb, 1.5);
    WSACleanup();
    LocalFree(argv);
    return 0;
}
