// Links of the record page that name a record: which addresses are records,
// the file a record is kept under in tempRecordFile, and the address fetched.
#pragma once
#include <string>

namespace sunvale {

// The address ends in ".mhw" or ".dmhw", exactly so: "a.MHW" or "a.mhw?x=1"
// is left to the page.
bool IsRecordLink(const std::wstring& url);

// The text after the address's last "/", with its escapes decoded: the bytes
// they give are read as UTF-8, or as GBK when they are no UTF-8 (pages made
// for the old player escape GBK names).
std::wstring RecordLinkFileName(const std::wstring& url);

// A name that can only mean a file inside the folder it is put in: not empty,
// no path or drive separators, no "..", no control characters or characters
// Windows refuses in file names, no device name (CON, NUL, COM1, "nul.mhw" ...).
bool IsSafeLocalFileName(const std::wstring& name);

// The name the record is kept under: the link's own name when a file system
// takes it (with room for the download's ".part"), else its first part, "~",
// eight hexadecimal digits of a digest of the whole name and the extension,
// so that the same link always finds the same file and two long names that
// begin alike do not meet.
std::wstring LocalRecordName(const std::wstring& name);

}  // namespace sunvale
