// Text conversions. Inside the programs texts and paths are UTF-16
// (std::wstring, the W calls). Bytes leave or enter in one of two fixed forms:
// UTF-8 (URLs, the comment service, JSON) or GBK, code page 936, where a file or
// a server we talk to was made for it (the log, config.ini, the game's files).
// GBK is always named explicitly: the system's ANSI code page differs between
// users and is never used for conversion.
#pragma once
#include <string>
#include <string_view>

namespace wingui {

constexpr unsigned kGbkCodePage = 936;

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view text);

std::wstring GbkToWide(std::string_view gbk);
// `lossless` (when given) says whether every character had a GBK form; the
// others come out as '?', so a caller storing a path must check it.
std::string WideToGbk(std::wstring_view text, bool* lossless = nullptr);

// Bytes whose form a user may have chosen (a config file saved by Notepad):
// a UTF-16 LE or UTF-8 byte-order mark decides; without one, text that is
// valid UTF-8 and holds a byte above 0x7F is read as UTF-8, anything else as GBK.
std::wstring DecodeUserText(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

// The longest prefix of `text` whose GBK form fits in `maxBytes`, for limits
// counted in GBK bytes (a Chinese character takes two); a character with no
// GBK form counts two bytes as well. Never cuts a surrogate pair.
std::wstring TruncateToGbkBytes(std::wstring_view text, size_t maxBytes);

// Deprecated ANSI-code-page forms, kept until every caller holds wide text.
std::u16string AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::u16string& text);
// Length in UTF-16 code units: a Chinese character counts one.
int Utf16Length(const std::string& ansiText);

}  // namespace wingui
