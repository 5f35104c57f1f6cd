// Memory device contexts: a double buffer over part of another context, and a
// picture kept between paints.
#pragma once
#include <windows.h>

namespace sunvale {

// Draws into a memory context over `rect` of `target` (its clip box when the
// rectangle is null or empty) in the target's own coordinates, and copies the
// result to the target when it goes. A printer is drawn on directly.
class CMemDC {
public:
    CMemDC(HDC target, const RECT* rect = nullptr);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    const RECT& Rect() const { return m_rect; }

private:
    HDC m_hTarget;
    HDC m_hDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
    RECT m_rect = {};
    bool m_bMemory = false;
};

// A memory context holding a bitmap of its own, empty until created.
class CPictureDC {
public:
    CPictureDC() = default;
    ~CPictureDC() { Destroy(); }
    CPictureDC(const CPictureDC&) = delete;
    CPictureDC& operator=(const CPictureDC&) = delete;

    // A blank picture of the given size, compatible with `dc`.
    bool Create(HDC dc, int width, int height);
    void Destroy();
    bool Empty() const { return m_hDC == nullptr; }
    HDC Get() const { return m_hDC; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }

private:
    HDC m_hDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

}  // namespace sunvale
