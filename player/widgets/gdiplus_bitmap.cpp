/*
 * Wraps GDI+ bitmaps made through the flat API. The base class owns one GpBitmap and disposes it
 * on Reset and destruction. The resource variant builds its bitmap from a stream over a global
 * copy of the resource and keeps that copy until Free. The file variant loads from a path.
 */
#include "player/widgets/gdiplus_bitmap.h"

#include <objidl.h>
#include <string.h>

#include "wingui/text.h"

namespace sunvale {

namespace gp = Gdiplus::DllExports;

CGdiPlusBitmap::~CGdiPlusBitmap() { Reset(); }

void CGdiPlusBitmap::Reset(Gdiplus::GpBitmap* bitmap) {
    if (m_pBitmap) gp::GdipDisposeImage(m_pBitmap);
    m_pBitmap = bitmap;
}

UINT CGdiPlusBitmap::Width() const {
    UINT width = 0;
    if (m_pBitmap) gp::GdipGetImageWidth(m_pBitmap, &width);
    return width;
}

UINT CGdiPlusBitmap::Height() const {
    UINT height = 0;
    if (m_pBitmap) gp::GdipGetImageHeight(m_pBitmap, &height);
    return height;
}

CGdiPlusBitmapResource::~CGdiPlusBitmapResource() { Free(); }

void CGdiPlusBitmapResource::Free() {
    // The bitmap first: it may still read from the block.
    Reset();
    if (m_hBuffer) {
        GlobalUnlock(m_hBuffer);
        GlobalFree(m_hBuffer);
        m_hBuffer = nullptr;
    }
}

bool CGdiPlusBitmapResource::LoadFromResource(UINT resourceId, const wchar_t* type, HMODULE module) {
    Free();
    // A null module means the running executable.
    if (!module) module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resourceId), type);
    if (!resource) return false;
    DWORD size = SizeofResource(module, resource);
    if (size == 0) return false;
    HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return false;

    // A stream needs a block from GlobalAlloc, so the resource bytes are copied into one; it stays
    // locked until Free.
    m_hBuffer = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!m_hBuffer) return false;
    void* copy = GlobalLock(m_hBuffer);
    if (!copy) {
        GlobalFree(m_hBuffer);
        m_hBuffer = nullptr;
        return false;
    }
    memcpy(copy, bytes, size);

    IStream* stream = nullptr;
    // FALSE keeps the block alive after the stream is released, since the bitmap may still read
    // from it.
    if (CreateStreamOnHGlobal(m_hBuffer, FALSE, &stream) == S_OK) {
        Gdiplus::GpBitmap* bitmap = nullptr;
        if (gp::GdipCreateBitmapFromStream(stream, &bitmap) == Gdiplus::Ok) Reset(bitmap);
        else if (bitmap) gp::GdipDisposeImage(bitmap);
        stream->Release();
    }
    // Any failure to make the stream or the bitmap ends with nothing held.
    if (Empty()) {
        Free();
        return false;
    }
    return true;
}

bool CGdiPlusBitmapFile::LoadFromFile(const std::wstring& path) {
    // Reset first, so a failed load leaves the object empty.
    Reset();
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (gp::GdipCreateBitmapFromFile(path.c_str(), &bitmap) != Gdiplus::Ok) {
        if (bitmap) gp::GdipDisposeImage(bitmap);
        return false;
    }
    Reset(bitmap);
    return true;
}

}  // namespace sunvale
