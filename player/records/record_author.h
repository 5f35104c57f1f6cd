// The commentator's name that a record package carries in its settings.ini.
#pragma once
#include <string>

// [RecordInfo] Author of WorkSpace\settings.ini; empty when there is none.
// workSpaceDir ends with a backslash.
std::string ReadRecordAuthor(const std::string& workSpaceDir);
