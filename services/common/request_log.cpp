/*
 * Appends each request line to a file, or writes it to stdout, under a mutex and flushes it at
 * once.
 */
#include "services/common/request_log.h"

#include <stdexcept>

namespace sunvale::service {

RequestLog::RequestLog(const std::string& path)
    : file_(path.empty() ? stdout : std::fopen(path.c_str(), "a")), owned_(!path.empty()) {
    if (!file_) throw std::runtime_error("cannot open the request log " + path);
}

RequestLog::~RequestLog() {
    // stdout is not owned here, so it is left open.
    if (owned_) std::fclose(file_);
}

void RequestLog::Write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

}  // namespace sunvale::service
