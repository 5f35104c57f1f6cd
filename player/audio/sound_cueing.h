// Cueing a round's commentary (a playback plays it from the cache, or holds
// the replay behind the tips window until it has been downloaded): how a test
// reads the open sound back.
#pragma once
#include <windows.h>

namespace sunvale {

// Diagnostic query: a WM_COPYDATA to the main window with this dwData and a
// NUL-terminated GBK file path as data makes it write the open sound's state
// there as one line, "round=R frequency=F volume=V playing=P ended=E", or
// "none" without a sound. Returns 1 when written. The frequency and volume are
// read back from the sound buffer itself.
const ULONG_PTR kSoundStateCopyData = 0x534E4453;  // 'SNDS'

}  // namespace sunvale
