// Conversions between the ANSI code page the programs hold their texts in and
// the UTF-16 the wide APIs (GDI+, COM) take.
#pragma once
#include <string>

namespace wingui {

std::u16string AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::u16string& text);
// Length in UTF-16 code units: a Chinese character counts one.
int Utf16Length(const std::string& ansiText);

}  // namespace wingui
