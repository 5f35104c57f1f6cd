#include "player/widgets/dpi_scale.h"

#include "wingui/dpi.h"

namespace sunvale {

namespace {

// Offsets between the renderings' resource ids: resource.h keeps every base
// id below it.
const UINT kArtIdStep = 1000;

}  // namespace

int ArtScaleForDpi(UINT dpi) {
    int chosen = kArtScales[0];
    for (int percent : kArtScales)
        if (static_cast<UINT>(percent) * wingui::kBaseDpi <= dpi * 100) chosen = percent;
    return chosen;
}

UINT ArtResourceId(UINT baseId, int percent) {
    for (UINT i = 0; i < sizeof kArtScales / sizeof kArtScales[0]; ++i)
        if (kArtScales[i] == percent) return baseId + i * kArtIdStep;
    return baseId;
}

}  // namespace sunvale
