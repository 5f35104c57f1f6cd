// Links of the record page that name a record: which addresses are records,
// the file a record is kept under in tempRecordFile, and the address fetched.
#pragma once
#include <string>

namespace sunvale {

// The address ends in ".mhw" or ".dmhw", exactly so: "a.MHW" or "a.mhw?x=1"
// is left to the page.
bool IsRecordLink(const std::string& url);

// The text after the address's last "/", with its escapes decoded (UTF-8
// bytes for an ASCII address: the view hands links over escaped).
std::string RecordLinkFileName(const std::string& url);

// A name that can only mean a file inside the folder it is put in: not empty,
// no path or drive separators, no "..", no characters Windows refuses in file
// names (a "?" from a failed conversion among them), no device name (CON,
// NUL, COM1, "nul.mhw" ...). `name` is in the ANSI code page.
bool IsSafeLocalFileName(const std::string& name);

}  // namespace sunvale
