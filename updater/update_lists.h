// The update server's text files as the updater reads them: bytes to text, the
// update list (relative path and MD5 per line), the delete list (one relative
// path per line) and the rules a listed path must meet. The server writes its
// files in GBK (code page 936), so they are decoded as GBK whatever the code
// page of the system the updater runs on.
#pragma once
#include <string>
#include <vector>

namespace updater {

// The player's file in the program folder: the Start button starts it.
extern const wchar_t kPlayerFileName[];

// The bytes up to the first zero byte, or all of them, decoded from GBK.
std::wstring ServerText(const std::string& bytes);

// The version as version.txt or the command line gives it: white space at
// either end (a final line break, a blank) is not part of the folder name.
std::wstring VersionText(const std::wstring& text);

// Cuts blanks (U+0020) and full-width blanks (U+3000) from both ends.
std::wstring CutBlanks(const std::wstring& text);

// Splits at every occurrence of `separator`; a separator at the very end
// gives no trailing empty piece.
std::vector<std::wstring> SplitText(const std::wstring& text, const std::wstring& separator);

// ASCII letters to lower case; every other character stays as it is.
std::wstring AsciiLower(std::wstring text);

// A path below the program folder that names one file there and nothing
// else: not empty, not absolute, no drive or stream colon, no character
// Windows refuses in a name, and no step that is empty, ends in a blank or a
// dot (Windows would drop them and write elsewhere, "..") or is a device name
// (CON, NUL, AUX, PRN, COM1-9, LPT1-9, with any extension, in any case).
bool IsSafeRelativePath(const std::wstring& path);

// The files a delete list may never remove: the player, the updater (by its
// own name and by the name the player starts it with) and the player's
// settings. `ownExeName` is the updater's file name in lower case.
bool IsProtectedFromDeletion(const std::wstring& path, const std::wstring& ownExeName);

struct UpdateEntry {
    std::wstring path;  // below the program folder, backslash-separated
    std::string md5;    // 32 lower-case hexadecimal digits
};

// A parsed list, or why it cannot be used.
struct UpdateList {
    std::vector<UpdateEntry> entries;
    std::wstring error;  // empty when the list is usable
};

struct DeleteList {
    std::vector<std::wstring> paths;
    std::wstring error;
};

// Lines split at CR LF, blanks and line-break characters cut from each line's
// end; a line that gives exactly two fields at "|" is an entry, any other line
// is ignored. An entry whose path is unsafe or whose digest is not 32
// hexadecimal digits makes the whole list unusable.
UpdateList ParseUpdateList(const std::wstring& text);
// Every non-empty line is a path; one unsafe path makes the list unusable.
DeleteList ParseDeleteList(const std::wstring& text);

}  // namespace updater
