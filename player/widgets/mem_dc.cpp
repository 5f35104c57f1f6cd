/*
 * Implements the double buffer and the retained picture. Both select their own bitmap into a
 * memory DC and select the old bitmap back before deleting, because a bitmap still selected into a
 * DC cannot be deleted.
 */
#include "player/widgets/mem_dc.h"

namespace sunvale {

CMemDC::CMemDC(HDC target, const RECT* rect) : m_hTarget(target) {
    // Printers get no buffer, and nothing is copied back when the object goes.
    if (GetDeviceCaps(target, TECHNOLOGY) == DT_RASPRINTER) {
        m_hDC = target;
        return;
    }
    if (rect && !IsRectEmpty(rect)) m_rect = *rect;
    else GetClipBox(target, &m_rect);
    m_hDC = CreateCompatibleDC(target);
    m_hBitmap = m_hDC ? CreateCompatibleBitmap(target, m_rect.right - m_rect.left,
                                               m_rect.bottom - m_rect.top)
                      : nullptr;
    if (!m_hBitmap) {
        // Without a buffer the drawing goes straight to the target.
        if (m_hDC) DeleteDC(m_hDC);
        m_hDC = target;
        return;
    }
    m_hOldBitmap = SelectObject(m_hDC, m_hBitmap);
    // The window origin moves to the rectangle's top-left, so callers draw in target coordinates.
    // For a rectangle at (100,50), drawing at (100,50) lands at the bitmap's (0,0).
    SetWindowOrgEx(m_hDC, m_rect.left, m_rect.top, nullptr);
    m_bMemory = true;
}

CMemDC::~CMemDC() {
    // Only a real buffer is copied back; when drawing went straight to the target there is nothing
    // to copy or free.
    if (!m_bMemory) return;
    BitBlt(m_hTarget, m_rect.left, m_rect.top, m_rect.right - m_rect.left,
           m_rect.bottom - m_rect.top, m_hDC, m_rect.left, m_rect.top, SRCCOPY);
    SelectObject(m_hDC, m_hOldBitmap);
    DeleteObject(m_hBitmap);
    DeleteDC(m_hDC);
}

bool CPictureDC::Create(HDC dc, int width, int height) {
    // Re-creating replaces the earlier bitmap. On failure the picture stays empty with a size of
    // 0x0.
    Destroy();
    m_hDC = CreateCompatibleDC(dc);
    if (!m_hDC) return false;
    m_hBitmap = CreateCompatibleBitmap(dc, width, height);
    if (!m_hBitmap) {
        DeleteDC(m_hDC);
        m_hDC = nullptr;
        return false;
    }
    m_hOldBitmap = SelectObject(m_hDC, m_hBitmap);
    m_nWidth = width;
    m_nHeight = height;
    return true;
}

void CPictureDC::Destroy() {
    if (!m_hDC) return;
    SelectObject(m_hDC, m_hOldBitmap);
    DeleteObject(m_hBitmap);
    DeleteDC(m_hDC);
    m_hDC = nullptr;
    m_hBitmap = nullptr;
    m_hOldBitmap = nullptr;
    m_nWidth = m_nHeight = 0;
}

}  // namespace sunvale
