// The update server's text files as the updater reads them: bytes to text, the
// update list (relative path and MD5 per line) and the delete list (one
// relative path per line). Texts are GBK: separators are never looked for at
// the second byte of a two-byte character.
#pragma once
#include <string>
#include <vector>

namespace updater {

// The bytes up to the first zero byte, or all of them.
std::string BodyText(const std::string& bytes);

// Cuts ASCII blanks and full-width blanks (0xA1 0xA1) from both ends.
std::string CutBlanks(const std::string& text);

// Splits at every occurrence of `separator` that starts on a character
// boundary; a separator at the very end gives no trailing empty piece.
std::vector<std::string> SplitText(const std::string& text, const std::string& separator);

// ASCII letters to lower case; both bytes of a two-byte character stay as they are.
std::string AsciiLower(const std::string& text);

// A path below the program folder that cannot lead anywhere else: not empty,
// not absolute, no drive or stream colon, no ".." step, not naming a folder.
bool IsSafeRelativePath(const std::string& path);

struct UpdateEntry {
    std::string path;  // below the program folder, backslash-separated
    std::string md5;   // 32 lower-case hexadecimal digits
};

// A parsed list, or why it cannot be used.
struct UpdateList {
    std::vector<UpdateEntry> entries;
    std::string error;  // empty when the list is usable
};

struct DeleteList {
    std::vector<std::string> paths;
    std::string error;
};

// Lines split at CR LF; a line that gives exactly two fields at "|" is an
// entry, any other line is ignored. An entry whose path is unsafe or whose
// digest is not 32 hexadecimal digits makes the whole list unusable.
UpdateList ParseUpdateList(const std::string& text);
// Every non-empty line is a path; one unsafe path makes the list unusable.
DeleteList ParseDeleteList(const std::string& text);

}  // namespace updater
