#include "player/records/record_link.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "player/widgets/web_address.h"
#include "wingui/text.h"

namespace sunvale {

namespace {

// A name longer than this, in UTF-16 units or in UTF-8 bytes (the form a
// Unix file system under Wine stores), is shortened: both kinds of file
// system stop at 255 per name, and the download adds ".part".
const size_t kNameBudget = 200;

bool EndsWith(const std::wstring& text, const wchar_t* suffix, size_t length) {
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool IsDeviceName(std::wstring stem) {
    // Windows ignores trailing blanks and dots of a device name ("NUL .mhw").
    while (!stem.empty() && (stem.back() == L' ' || stem.back() == L'.')) stem.pop_back();
    for (wchar_t& c : stem) c = static_cast<wchar_t>(std::towupper(c));
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* device : kDevices)
        if (stem == device) return true;
    if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0))
        return stem[3] >= L'0' && stem[3] <= L'9';
    return false;
}

}  // namespace

bool IsRecordLink(const std::wstring& url) {
    return EndsWith(url, L".mhw", 4) || EndsWith(url, L".dmhw", 5);
}

std::wstring RecordLinkFileName(const std::wstring& url) {
    size_t slash = url.rfind(L'/');
    std::string bytes =
        PercentDecode(wingui::WideToUtf8(slash == std::wstring::npos ? url : url.substr(slash + 1)));
    return wingui::IsValidUtf8(bytes) ? wingui::Utf8ToWide(bytes) : wingui::GbkToWide(bytes);
}

bool IsSafeLocalFileName(const std::wstring& name) {
    if (name.empty() || name.find(L"..") != std::wstring::npos) return false;
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7F) return false;
        switch (c) {
        case L'\\': case L'/': case L':': case L'*': case L'?': case L'"': case L'<': case L'>': case L'|':
            return false;
        default:
            break;
        }
    }
    if (name.back() == L' ' || name.back() == L'.' || name[0] == L' ') return false;
    return !IsDeviceName(name.substr(0, name.find(L'.')));
}

std::wstring LocalRecordName(const std::wstring& name) {
    if (name.size() <= kNameBudget && wingui::WideToUtf8(name).size() <= kNameBudget) return name;
    // FNV-1a over the UTF-16 units: stable across runs and builds.
    unsigned long digest = 2166136261ul;
    for (wchar_t c : name) digest = ((digest ^ static_cast<unsigned long>(c)) * 16777619ul) & 0xFFFFFFFFul;
    wchar_t tag[16];
    swprintf(tag, 16, L"~%08lx", digest);
    size_t dot = name.rfind(L'.');
    std::wstring extension = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
    std::wstring stem = name.substr(0, dot);
    // Characters beyond the BMP take 4 UTF-8 bytes: a quarter of the budget
    // is safe whatever the name holds.
    stem.resize(std::min(stem.size(), kNameBudget / 4));
    if (!stem.empty() && stem.back() >= 0xD800 && stem.back() <= 0xDBFF) stem.pop_back();
    while (!stem.empty() && (stem.back() == L' ' || stem.back() == L'.')) stem.pop_back();
    return stem + tag + extension;
}

}  // namespace sunvale
