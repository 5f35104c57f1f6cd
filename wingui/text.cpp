/*
 * Converts between UTF-16 and byte forms with MultiByteToWideChar and WideCharToMultiByte, naming
 * GBK as code page 936 and UTF-8 as CP_UTF8. ToWide and FromWide call the API twice, first to
 * measure the output and then to fill a buffer of that size. DecodeUserText chooses a decoder from
 * a byte-order mark or from the bytes themselves, and TruncateToGbkBytes sizes each character
 * through WideToGbk. The ANSI forms at the end use the system code page instead.
 */
#include "wingui/text.h"

#include <windows.h>

namespace wingui {

namespace {

std::wstring ToWide(unsigned codePage, std::string_view bytes) {
    // Empty input returns early because the API fails on a length of zero; a failed measurement
    // also yields an empty string.
    if (bytes.empty()) return std::wstring();
    const int size = static_cast<int>(bytes.size());
    int n = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    // The fill call's result is not checked; the buffer already has the measured size.
    MultiByteToWideChar(codePage, 0, bytes.data(), size, &out[0], n);
    return out;
}

std::string FromWide(unsigned codePage, std::wstring_view text, bool* lossless) {
    // Starts true so that empty text counts as lossless.
    if (lossless) *lossless = true;
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    // UTF-8 takes no default character and no used-default flag.
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = (codePage == CP_UTF8) ? nullptr : &usedDefault;
    int n = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, usedDefaultOut);
    if (n <= 0) {
        // A failed measurement counts as lossy as well as returning an empty string.
        if (lossless) *lossless = false;
        return std::string();
    }
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), size, &out[0], n, nullptr, usedDefaultOut);
    // Set when any character had to become the default character, such as Hangul in GBK.
    if (lossless && usedDefault) *lossless = false;
    return out;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) { return ToWide(CP_UTF8, utf8); }
std::string WideToUtf8(std::wstring_view text) { return FromWide(CP_UTF8, text, nullptr); }

std::wstring GbkToWide(std::string_view gbk) { return ToWide(kGbkCodePage, gbk); }
std::string WideToGbk(std::wstring_view text, bool* lossless) {
    return FromWide(kGbkCodePage, text, lossless);
}

bool IsValidUtf8(std::string_view bytes) {
    if (bytes.empty()) return true;
    // MB_ERR_INVALID_CHARS makes the measuring call return 0 on any ill-formed sequence.
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                               static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

std::wstring DecodeUserText(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // An odd trailing byte is dropped: FF FE 41 00 42 gives (5 - 2) / 2 = 1 character, "A".
        std::wstring out((bytes.size() - 2) / 2, L'\0');
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                          (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        }
        return out;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToWide(bytes.substr(3));
    // Pure ASCII skips the UTF-8 check, since GBK decodes ASCII the same way.
    bool highByte = false;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            highByte = true;
            break;
        }
    }
    // Bytes that are valid UTF-8 are read as UTF-8 even when they would also decode as GBK.
    if (highByte && IsValidUtf8(bytes)) return Utf8ToWide(bytes);
    return GbkToWide(bytes);
}

std::wstring TruncateToGbkBytes(std::wstring_view text, size_t maxBytes) {
    size_t end = 0, bytes = 0;
    while (end < text.size()) {
        // A high surrogate followed by a low one is measured as one character so the cut never
        // splits them.
        const bool pair = end + 1 < text.size() && text[end] >= 0xD800 && text[end] <= 0xDBFF &&
                          text[end + 1] >= 0xDC00 && text[end + 1] <= 0xDFFF;
        const size_t units = pair ? 2 : 1;
        bool lossless = true;
        const size_t size = WideToGbk(text.substr(end, units), &lossless).size();
        // With maxBytes 4, "a中文" counts 1, then 3 for 中, then 5 for 文, which stops the loop and
        // returns "a中".
        bytes += lossless ? size : 2;
        if (bytes > maxBytes) break;
        end += units;
    }
    return std::wstring(text.substr(0, end));
}

std::u16string AnsiToWide(const std::string& text) {
    if (text.empty()) return std::u16string();
    // CP_ACP is the system's ANSI code page, which varies between users.
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                        reinterpret_cast<WCHAR*>(&out[0]), n);
    return out;
}

std::string WideToAnsi(const std::u16string& text) {
    if (text.empty()) return std::string();
    const WCHAR* src = reinterpret_cast<const WCHAR*>(text.data());
    int n = WideCharToMultiByte(CP_ACP, 0, src, static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, src, static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

int Utf16Length(const std::string& ansiText) {
    // A character outside the BMP counts two units, as a surrogate pair.
    if (ansiText.empty()) return 0;
    return MultiByteToWideChar(CP_ACP, 0, ansiText.data(), static_cast<int>(ansiText.size()),
                               nullptr, 0);
}

}  // namespace wingui
