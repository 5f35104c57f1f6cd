// Which rendering of the button art a DPI gets. The art is rendered from its
// SVG sources at the common display scales (scripts/render_art); the skin
// and the control places are drawn for 100 % and scaled (wingui/dpi.h).
#pragma once
#include <windows.h>

namespace sunvale {

// The scales the button art is rendered at, in percent.
constexpr int kArtScales[] = {100, 125, 150, 200};

// The rendering drawn at `dpi`: the largest not above its scale, so a picture
// never outgrows the control laid out for that DPI.
int ArtScaleForDpi(UINT dpi);
// The resource id of image `baseId` (its 100 % rendering) rendered at
// `percent`, one of kArtScales; any other percent gives `baseId`.
UINT ArtResourceId(UINT baseId, int percent);

}  // namespace sunvale
