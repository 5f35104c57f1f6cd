// Byte-limited text in the ANSI code page (936: Chinese characters take two bytes).
#pragma once
#include <string>

namespace sunvale {

// The longest prefix of `text` within `maxBytes` that does not end inside a
// double-byte character.
std::string TruncateAnsi(const std::string& text, size_t maxBytes);

}  // namespace sunvale
