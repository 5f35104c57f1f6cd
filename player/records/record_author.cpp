/*
 * Reads [RecordInfo] Author from the folder's settings.ini, cut to fit a 199-byte buffer.
 */
#include "player/records/record_author.h"

#include <windows.h>

std::string ReadRecordAuthor(const std::string& workSpaceDir)
{
    char author[199] = {};
    GetPrivateProfileStringA("RecordInfo", "Author", "", author, sizeof(author),
                             (workSpaceDir + "settings.ini").c_str());
    return author;
}
