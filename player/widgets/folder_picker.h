// The system folder browser.
#pragma once
#include <windows.h>
#include <string>

namespace sunvale {

// Shows the folder browser owned by `owner`. True with the chosen folder's
// file-system path; false when cancelled or the folder has no such path.
bool PickFolder(HWND owner, const std::wstring& title, std::wstring& folder);

}  // namespace sunvale
