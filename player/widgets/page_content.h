// What the record page accepts from the network: pages and pictures within
// bounds, a page's bytes read in the code page it is written in, and
// pictures decoded only once their headers show a sane size.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "player/widgets/gdiplus_bitmap.h"

namespace sunvale {

// Larger pages are refused, the view keeps the page it shows.
const size_t kMaxPageBytes = 4u << 20;
// Larger pictures draw nothing.
const size_t kMaxImageBytes = 16u << 20;
const int kMaxImageSide = 4096;
// A page's pictures beyond these are not fetched.
const size_t kMaxImagesPerPage = 64;

// The page as UTF-8: in the code page the reply's Content-Type names, else
// the one its <meta> declares, else UTF-8 when the bytes are valid UTF-8,
// else GBK (pages of this community that declare nothing are GBK).
std::string PageTextAsUtf8(const std::string& body, const std::string& contentType = std::string());

// The width and height a PNG, GIF or JPEG file declares in its header; false
// for anything else.
bool ImageDimensions(const std::string& bytes, int& width, int& height);

// The picture decoded and held in memory of its own; null when it is no PNG,
// GIF or JPEG, larger than the bounds, or broken.
std::shared_ptr<CGdiPlusBitmap> DecodeImage(const std::string& bytes);

}  // namespace sunvale
