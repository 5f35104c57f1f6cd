/*
 * Cuts ANSI text at a byte limit, stepping a whole character at a time.
 */
#include "player/widgets/ansi_text.h"

#include <windows.h>

namespace sunvale {

std::string TruncateAnsi(const std::string& text, size_t maxBytes) {
    size_t end = 0;
    while (end < text.size()) {
        size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[end])) ? 2 : 1;
        // A lone lead byte at the end is dropped too.
        if (end + step > maxBytes || end + step > text.size()) break;
        end += step;
    }
    return text.substr(0, end);
}

}  // namespace sunvale
