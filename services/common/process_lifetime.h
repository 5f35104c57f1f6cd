// What the test servers share about their life as a process: the port file
// that tells a waiting client where they listen, and the ways they are told
// to stop (SIGINT/SIGTERM, or a lifetime after which a server left behind by
// a crashed test ends by itself).
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace sunvale::service {

// Writes the port to `path` whole: a reader sees no file or the full number.
bool WritePortFile(const std::string& path, int port);

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts
// later, so that only the StopWatcher takes them. Call first in main.
void BlockStopSignals();

// Calls `stop` (again every 100 ms until it takes) on SIGINT/SIGTERM or when
// maxLifetimeSeconds (0: never) have passed. Its destructor ends the watching thread.
class StopWatcher {
public:
    StopWatcher(int maxLifetimeSeconds, std::function<void()> stop);
    ~StopWatcher();
    StopWatcher(const StopWatcher&) = delete;
    StopWatcher& operator=(const StopWatcher&) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace sunvale::service
