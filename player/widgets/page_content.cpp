/*
 * Converts fetched page bytes to UTF-8 and decodes fetched pictures within fixed bounds.
 * ImageDimensions reads the declared size from PNG, GIF and JPEG headers without decoding
 * anything, so DecodeImage can refuse oversized pictures before GDI+ sees them. The decoded bitmap
 * is then cloned into pixels of its own, and both the stream and the first bitmap are released.
 */
#include "player/widgets/page_content.h"

#include <objidl.h>

#include <cstring>

#include "player/widgets/html_markup.h"
#include "wingui/gdiplus.h"
#include "wingui/text.h"

namespace sunvale {

namespace {

namespace gp = Gdiplus::DllExports;

// Wraps a GpBitmap created by DecodeImage in a CGdiPlusBitmap through Reset.
class DecodedImage : public CGdiPlusBitmap {
public:
    explicit DecodedImage(Gdiplus::GpBitmap* bitmap) { Reset(bitmap); }
};

// Reads the byte as unsigned, so values of 0x80 and above are not sign-extended before being
// shifted.
unsigned Byte(const std::string& b, size_t i) { return static_cast<unsigned char>(b[i]); }

// Walks JPEG segments from offset 2, just past the start marker. Each segment is FF, a marker, and
// a big-endian length that includes its own two bytes. Extra FF fill bytes are skipped one at a
// time, and the loop bound keeps every read of a frame header in range.
bool JpegDimensions(const std::string& b, int& width, int& height) {
    size_t i = 2;
    while (i + 8 < b.size()) {
        if (Byte(b, i) != 0xFF) return false;
        unsigned marker = Byte(b, i + 1);
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        size_t length = (Byte(b, i + 2) << 8) | Byte(b, i + 3);
        // Start-of-frame markers (not the DHT, JPG and DAC ones among them).
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // A frame header has a precision byte after the length, then the height and the width
            // as big-endian 16-bit values; the bytes 01 E0, for example, give 480.
            height = static_cast<int>((Byte(b, i + 5) << 8) | Byte(b, i + 6));
            width = static_cast<int>((Byte(b, i + 7) << 8) | Byte(b, i + 8));
            return true;
        }
        // A length below 2 cannot cover its own bytes and would stop the walk from advancing.
        if (length < 2) return false;
        i += 2 + length;
    }
    return false;
}

}  // namespace

// Uses the Content-Type charset first, then the page's own declaration, then guesses. With neither
// stated and bytes that are not valid UTF-8, the page is converted from GBK. Any stated charset
// other than GBK leaves the bytes unchanged.
std::string PageTextAsUtf8(const std::string& body, const std::string& contentType) {
    PageCharset charset = CharsetOfContentType(contentType);
    if (charset == PageCharset::Unstated) charset = DetectPageCharset(body);
    if (charset == PageCharset::Unstated) charset = wingui::IsValidUtf8(body) ? PageCharset::Utf8 : PageCharset::Gbk;
    if (charset == PageCharset::Gbk) return wingui::WideToUtf8(wingui::GbkToWide(body));
    return body;
}

bool ImageDimensions(const std::string& b, int& width, int& height) {
    // Checks the PNG signature and the IHDR chunk type; the width and height follow as big-endian
    // 32-bit values at offsets 16 and 20. Values that do not fit an int are refused.
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
        unsigned long w = (Byte(b, 16) << 24) | (Byte(b, 17) << 16) | (Byte(b, 18) << 8) | Byte(b, 19);
        unsigned long h = (Byte(b, 20) << 24) | (Byte(b, 21) << 16) | (Byte(b, 22) << 8) | Byte(b, 23);
        if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        return true;
    }
    if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) {
        // A GIF stores its logical screen width and height as little-endian 16-bit values at
        // offsets 6 and 8.
        width = static_cast<int>(Byte(b, 6) | (Byte(b, 7) << 8));
        height = static_cast<int>(Byte(b, 8) | (Byte(b, 9) << 8));
        return true;
    }
    if (b.size() >= 4 && Byte(b, 0) == 0xFF && Byte(b, 1) == 0xD8) return JpegDimensions(b, width, height);
    return false;
}

std::shared_ptr<CGdiPlusBitmap> DecodeImage(const std::string& bytes) {
    int width = 0, height = 0;
    // The cheap checks on byte count and declared size come before any allocation or copy.
    if (bytes.size() > kMaxImageBytes || !ImageDimensions(bytes, width, height)) return nullptr;
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!block) return nullptr;
    void* copy = GlobalLock(block);
    if (!copy) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(copy, bytes.data(), bytes.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    // CreateStreamOnHGlobal with TRUE hands the block to the stream, which frees it on release;
    // the block is freed by hand only when the stream could not be made.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return nullptr;
    }
    Gdiplus::GpBitmap* decoded = nullptr;
    Gdiplus::GpBitmap* own = nullptr;
    if (gp::GdipCreateBitmapFromStream(stream, &decoded) == Gdiplus::Ok) {
        UINT w = 0, h = 0;
        gp::GdipGetImageWidth(decoded, &w);
        gp::GdipGetImageHeight(decoded, &h);
        // A copy of its own pixels, so the bitmap no longer reads the stream
        // (and a header that lied about the size is caught here).
        if (w > 0 && h > 0 && w <= static_cast<UINT>(kMaxImageSide) && h <= static_cast<UINT>(kMaxImageSide) &&
            gp::GdipCloneBitmapAreaI(0, 0, static_cast<INT>(w), static_cast<INT>(h), PixelFormat32bppPARGB, decoded,
                                     &own) != Gdiplus::Ok)
            own = nullptr;
        gp::GdipDisposeImage(decoded);
    }
    // Released only after the first bitmap has been disposed of; the clone no longer depends on
    // the stream.
    stream->Release();
    if (!own) return nullptr;
    return std::make_shared<DecodedImage>(own);
}

}  // namespace sunvale
