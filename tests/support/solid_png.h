// Pictures for tests of what pages show: a PNG of one colour, of any size,
// without an image library.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

namespace testsupport {

// A PNG of one colour, written with stored (uncompressed) deflate blocks.
inline std::string SolidPng(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    // Standard CRC-32 over a chunk's type and data, computed bit by bit with the reflected
    // polynomial instead of a table; the mask is all ones only when the low bit is set.
    auto crc = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char byte : bytes) {
            c ^= byte;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    auto chunk = [&](const char* type, const std::string& data) {
        std::string body = std::string(type) + data;
        return be32(static_cast<uint32_t>(data.size())) + body + be32(crc(body));
    };
    // Each scanline starts with filter type 0 (None) and then holds width RGB triples, so a 2x1
    // picture gives 7 raw bytes.
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x) raw += std::string{static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    }
    // zlib stream header for deflate; the raw bytes follow in stored blocks of at most 65535
    // bytes, since a block's length field is 16 bits.
    std::string z = "\x78\x01";
    for (size_t at = 0; at < raw.size(); at += 65535) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        // Stored block header: BFINAL set only on the last block, then LEN and its complement
        // NLEN, little-endian; for 7 bytes that is 01 07 00 F8 FF.
        z += static_cast<char>(at + n == raw.size() ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z += raw.substr(at, n);
    }
    // Adler-32 of the uncompressed bytes closes the zlib stream, written big-endian.
    uint32_t a = 1, bsum = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        bsum = (bsum + a) % 65521;
    }
    z += be32((bsum << 16) | a);
    // Bit depth 8 and colour type 2 (RGB), then compression, filter and interlace methods all 0.
    std::string header = be32(static_cast<uint32_t>(width)) + be32(static_cast<uint32_t>(height)) + "\x08\x02";
    header += std::string(3, '\0');
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", z) + chunk("IEND", "");
}

}  // namespace testsupport
