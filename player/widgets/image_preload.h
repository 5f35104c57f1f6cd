// Images decoded on a worker thread while their owner goes on building its
// window: the main window's button images and its background take longer to
// decode than the window takes to be created, and the two can run side by side.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player/widgets/gdiplus_bitmap.h"
#include "wingui/handles.h"

namespace sunvale {

class CImagePreload {
public:
    // Starts decoding the program's PNG resources `resourceIds` and the image
    // file `file` (ANSI path; empty: none). GDI+ must be running. When no
    // thread can be started the images are decoded here and now.
    CImagePreload(const std::vector<UINT>& resourceIds, const std::wstring& file);
    ~CImagePreload();
    CImagePreload(const CImagePreload&) = delete;
    CImagePreload& operator=(const CImagePreload&) = delete;

    // Each image is handed over once, after the decoding has finished (the
    // first call waits for it). The resource image is empty when the resource
    // is missing or unreadable, null when it was not asked for or was taken.
    std::unique_ptr<CGdiPlusBitmapResource> TakeResource(UINT resourceId);
    // Empty when the file is missing or no image; null once taken.
    std::unique_ptr<CGdiPlusBitmapFile> TakeFile();

private:
    static DWORD WINAPI Run(LPVOID self);
    void Decode();
    void Wait();

    // Written by the worker alone until it ends, then read by the owner alone.
    std::vector<std::pair<UINT, std::unique_ptr<CGdiPlusBitmapResource>>> resources_;
    std::wstring file_;
    std::unique_ptr<CGdiPlusBitmapFile> fileImage_;
    wingui::UniqueHandle thread_;
};

}  // namespace sunvale
