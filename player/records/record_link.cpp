#include "player/records/record_link.h"

#include <cctype>

#include "player/widgets/web_address.h"

namespace sunvale {

namespace {

bool EndsWith(const std::string& text, const char* suffix, size_t length) {
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool IsDeviceName(std::string stem) {
    // Windows ignores trailing blanks and dots of a device name ("NUL .mhw").
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices)
        if (stem == device) return true;
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0))
        return stem[3] >= '0' && stem[3] <= '9';
    return false;
}

}  // namespace

bool IsRecordLink(const std::string& url) {
    return EndsWith(url, ".mhw", 4) || EndsWith(url, ".dmhw", 5);
}

std::string RecordLinkFileName(const std::string& url) {
    size_t slash = url.rfind('/');
    return PercentDecode(slash == std::string::npos ? url : url.substr(slash + 1));
}

bool IsSafeLocalFileName(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < name.size()) {
            ++i;  // the trail byte of a double-byte character may look like "\\"
            continue;
        }
        if (c < 0x20 || c == 0x7F) return false;
        switch (c) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return false;
        default:
            break;
        }
    }
    if (name.back() == ' ' || name.back() == '.' || name[0] == ' ') return false;
    return !IsDeviceName(name.substr(0, name.find('.')));
}

}  // namespace sunvale
