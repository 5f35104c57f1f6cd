// GDI+ for every source: its headers call min and max, which NOMINMAX (set for
// the whole project) keeps out of windows.h; they get the standard ones.
#pragma once
#include <windows.h>

#include <algorithm>

namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus

#include <gdiplus.h>
