#include "wingui/text.h"

#include <windows.h>

namespace wingui {

std::u16string AnsiToWide(const std::string& text) {
    if (text.empty()) return std::u16string();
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
    if (ansiText.empty()) return 0;
    return MultiByteToWideChar(CP_ACP, 0, ansiText.data(), static_cast<int>(ansiText.size()),
                               nullptr, 0);
}

}  // namespace wingui
