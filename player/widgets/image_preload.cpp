/*
 * Decodes PNG resources and an optional image file on a worker thread started in the constructor,
 * or on the calling thread when no thread starts. TakeResource, TakeFile and the destructor all
 * join the thread first, so the owner reads the results only after the worker has stopped writing
 * them.
 */
#include "player/widgets/image_preload.h"

namespace sunvale {

CImagePreload::CImagePreload(const std::vector<UINT>& resourceIds, const std::wstring& file) : file_(file) {
    // The slots are created before the thread starts, so the worker only fills the second member
    // of each pair and never resizes the vector.
    for (UINT id : resourceIds) resources_.emplace_back(id, nullptr);
    thread_.Reset(CreateThread(nullptr, 0, Run, this, 0, nullptr));
    if (!thread_) Decode();
}

CImagePreload::~CImagePreload() { Wait(); }

DWORD WINAPI CImagePreload::Run(LPVOID self) {
    static_cast<CImagePreload*>(self)->Decode();
    return 0;
}

void CImagePreload::Decode() {
    for (auto& entry : resources_) {
        // Every requested id gets an object, loaded or not. That is why a failed load yields an
        // empty image, while an id that was never requested yields null.
        entry.second.reset(new CGdiPlusBitmapResource);
        entry.second->LoadFromResource(entry.first, L"PNG");
    }
    if (file_.empty()) return;
    fileImage_.reset(new CGdiPlusBitmapFile);
    fileImage_->LoadFromFile(file_);
}

void CImagePreload::Wait() {
    if (!thread_) return;
    WaitForSingleObject(thread_.Get(), INFINITE);
    thread_.Reset();
}

std::unique_ptr<CGdiPlusBitmapResource> CImagePreload::TakeResource(UINT resourceId) {
    Wait();
    for (auto& entry : resources_)
        if (entry.first == resourceId && entry.second) return std::move(entry.second);
    return nullptr;
}

std::unique_ptr<CGdiPlusBitmapFile> CImagePreload::TakeFile() {
    Wait();
    return std::move(fileImage_);
}

}  // namespace sunvale
