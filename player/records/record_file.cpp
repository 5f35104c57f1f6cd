#include "player/records/record_file.h"

#include <windows.h>

namespace sunvale {

std::string RecordExtension(const std::string& path)
{
    const std::string::size_type dot = path.rfind('.');
    if (dot == std::string::npos)
        return path;
    return path.substr(dot + 1);
}

RecordKind ClassifyRecordPath(const std::string& path)
{
    const std::string ext = RecordExtension(path);
    if (ext == "mhw")
        return RecordKind::Plain;
    if (ext == "dmhw")
        return RecordKind::Package;
    return RecordKind::NotARecord;
}

bool PreparePlainRecord(const std::string& recordPath, const std::string& workSpaceDir)
{
    DeleteFileA((workSpaceDir + "settings.ini").c_str());
    return CopyFileA(recordPath.c_str(), (workSpaceDir + "main.mhw").c_str(), FALSE) != FALSE;
}

std::string ReadRecordAuthor(const std::string& workSpaceDir)
{
    char author[199] = {};
    GetPrivateProfileStringA("RecordInfo", "Author", "", author, sizeof(author),
                             (workSpaceDir + "settings.ini").c_str());
    return author;
}

}  // namespace sunvale
