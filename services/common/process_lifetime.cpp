#include "services/common/process_lifetime.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace sunvale::service {

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

bool WritePortFile(const std::string& path, int port) {
    std::string temporary = path + ".tmp" + std::to_string(getpid());
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) return false;
    bool written = std::fprintf(file, "%d\n", port) > 0;
    written = std::fflush(file) == 0 && written;
    written = fsync(fileno(file)) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void BlockStopSignals() {
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A client that hangs up mid-reply must not end the server.
    signal(SIGPIPE, SIG_IGN);
}

StopWatcher::StopWatcher(int maxLifetimeSeconds, std::function<void()> stop) {
    thread_ = std::thread([this, maxLifetimeSeconds, stop] {
        sigset_t set = StopSignals();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(maxLifetimeSeconds);
        bool stopping = false;
        while (!done_) {
            timespec wait{0, 100 * 1000 * 1000};
            if (sigtimedwait(&set, nullptr, &wait) > 0 ||
                (maxLifetimeSeconds > 0 && std::chrono::steady_clock::now() >= deadline))
                stopping = true;
            // Asked again until the server is down: a request to stop that
            // comes before the server is running would otherwise be lost.
            if (stopping) stop();
        }
    });
}

StopWatcher::~StopWatcher() {
    done_ = true;
    thread_.join();
}

}  // namespace sunvale::service
