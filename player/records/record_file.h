// Plain records: recognising a record by its file name and copying it into
// the WorkSpace folder, where the game client always finds it as main.mhw;
// and the commentator's name that a package leaves beside it.
#pragma once
#include <string>

namespace sunvale {

// The text after the last "." of the path; the whole path when it has none.
std::wstring RecordExtension(const std::wstring& path);

enum class RecordKind { NotARecord, Plain, Package };

// Only the lower-case extensions "mhw" and "dmhw" are records.
RecordKind ClassifyRecordPath(const std::wstring& path);

// True when the path names a file that can be opened (a folder is no record).
// Paths longer than MAX_PATH count.
bool RecordFileExists(const std::wstring& path);

// Removes everything below WorkSpace: files and folders, read-only ones too.
// workSpaceDir ends with a backslash.
void EmptyWorkSpace(const std::wstring& workSpaceDir);

// Removes WorkSpace\settings.ini (a plain record has no author) and copies the
// record over WorkSpace\main.mhw, removing a folder of that name first.
// workSpaceDir ends with a backslash. Returns false when the copy failed.
bool PreparePlainRecord(const std::wstring& recordPath, const std::wstring& workSpaceDir);

// [RecordInfo] Author of WorkSpace\settings.ini; empty when there is none.
std::wstring ReadRecordAuthor(const std::wstring& workSpaceDir);

}  // namespace sunvale
