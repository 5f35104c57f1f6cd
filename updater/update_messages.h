// The registered messages by which the updater's workers report to its window.
#pragma once
#include <windows.h>

namespace updater {

struct UpdateMessages {
    UINT downloadFile = 0;     // "TarvoSunvalePlayer_DownloadFile"
    UINT downloadFileAll = 0;  // "TarvoSunvalePlayer_DownloadFileAll": files done, files in all
    UINT error = 0;            // "TarvoSunvalePlayer_Error": an UpdateError
    UINT updateDone = 0;       // "TarvoSunvalePlayer_UpdateDone": kUpdated or kNothingToUpdate
    UINT getList = 0;          // "TarvoSunvalePlayer_GetList": lists being fetched
    UINT downloadStart = 0;    // "TarvoSunvalePlayer_DownloadStart": files to fetch
    UINT getVerInfo = 0;       // "TarvoSunvalePlayer_GetVerInfo": release notes (pointer, length)

    // Registers all seven, in this order.
    static UpdateMessages Register();
};

enum UpdateError : WPARAM {
    kNoVersion = 1,       // version.txt could not be fetched
    kNoList = 2,          // the update list could not be fetched, is empty or unusable
    kCannotWrite = 3,     // a program file could not be written or replaced
    kDownloadFailed = 4,  // a program file did not arrive whole in 3 attempts
    kDigestMismatch = 5,  // a program file arrived whole but not as the list's digest says
};

enum UpdateOutcome : WPARAM {
    kUpdated = 0,
    kNothingToUpdate = 10,
};

}  // namespace updater
