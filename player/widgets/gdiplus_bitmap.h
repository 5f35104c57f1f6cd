// GDI+ bitmaps owned by one object: a plain one, one read from a PNG (or
// other image) resource of the program module, and one read from a file.
#pragma once
#include <windows.h>
#include "wingui/gdiplus.h"

#include <string>

namespace sunvale {

class CGdiPlusBitmap {
public:
    CGdiPlusBitmap() = default;
    virtual ~CGdiPlusBitmap();
    CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
    CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;

    // Null while empty.
    Gdiplus::GpBitmap* Bitmap() const { return m_pBitmap; }
    bool Empty() const { return m_pBitmap == nullptr; }
    UINT Width() const;
    UINT Height() const;

protected:
    void Reset(Gdiplus::GpBitmap* bitmap = nullptr);

private:
    Gdiplus::GpBitmap* m_pBitmap = nullptr;
};

class CGdiPlusBitmapResource : public CGdiPlusBitmap {
public:
    CGdiPlusBitmapResource() = default;
    ~CGdiPlusBitmapResource() override;

    // Reads resource `resourceId` of `type` from `module` (null: the program).
    // False when it is missing, empty or not an image; the object is then empty
    // and holds no memory.
    bool LoadFromResource(UINT resourceId, const wchar_t* type, HMODULE module = nullptr);

    // The block the bitmap reads from (null while empty).
    HGLOBAL Memory() const { return m_hBuffer; }

private:
    void Free();

    // GDI+ reads the image lazily from a stream over this block, so the block
    // lives, locked, as long as the bitmap.
    HGLOBAL m_hBuffer = nullptr;
};

class CGdiPlusBitmapFile : public CGdiPlusBitmap {
public:
    // Reads the image file at `path` (ANSI code page). GDI+ may keep the file
    // open while the bitmap lives: hold it only as long as it is drawn from.
    // False when it is missing or not an image; the object is then empty.
    bool LoadFromFile(const std::wstring& path);
};

}  // namespace sunvale
