// Reading a record path out of the player's command line.
#pragma once
#include <string>

namespace sunvale {

// The form a start through the shell without arguments gives: the module path in
// double quotes followed by one blank.
std::wstring QuotedModulePath(const std::wstring& modulePath);

// True when the command line carries something to open. Besides the exact quoted
// form above, a command line holding nothing but blanks after the program path
// counts as a start without a record (Wine's shell drops the trailing blank).
bool CommandLineNamesRecord(const std::wstring& commandLine, const std::wstring& modulePath);

// When a double quote follows the program: cut the text at its last double
// quote, then keep what follows the last double quote of the remainder (the
// quoted record path without its quotes). Otherwise everything after the
// program, without surrounding blanks: the record path given unquoted.
std::wstring ExtractRecordPath(const std::wstring& commandLine);

// A drive path from its root ("D:\\...") or a network path: one that means the
// same file whatever the current folder of the process reading it.
bool IsFullyQualifiedPath(const std::wstring& path);

// The command line the shell gives for a record opened with the player.
std::wstring RecordCommandLine(const std::wstring& modulePath, const std::wstring& recordPath);

}  // namespace sunvale
