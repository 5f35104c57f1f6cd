// Waiting for what another thread or process does, never for a fixed time.
#pragma once
#include <windows.h>

namespace testsupport {

// Polls `condition` every 10 ms; false when it is still false after the time.
template <typename F>
bool WaitFor(F condition, int timeoutMs) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (static_cast<int>(GetTickCount() - start) > timeoutMs) return false;
        Sleep(10);
    }
    return true;
}

}  // namespace testsupport
