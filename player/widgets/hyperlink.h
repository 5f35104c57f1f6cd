// Turns a static text control into a link that opens a URL in the browser.
#pragma once
#include <windows.h>
#include <string>

namespace sunvale {

class CHyperLink {
public:
    CHyperLink();
    virtual ~CHyperLink();
    CHyperLink(const CHyperLink&) = delete;
    CHyperLink& operator=(const CHyperLink&) = delete;

    // False when `control` is null or a control is already attached.
    bool AttachLink(HWND control);
    // False, keeping the old values, when the caption needs 32 bytes or more
    // or the URL 1024 bytes or more (counted in GBK, as they always were).
    bool SetLink(const std::wstring& url, const std::wstring& caption);
    bool IsAttached() const { return m_hWnd != nullptr; }
    std::wstring Url() const { return m_strUrl; }
    std::wstring Caption() const { return m_strCaption; }

private:
    static LRESULT CALLBACK LinkProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
    LRESULT Handle(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
    void Paint(HWND hwnd);
    void Detach();

    static const size_t kCaptionSize = 32;
    static const size_t kUrlSize = 1024;

    int m_bHover = 0;
    HWND m_hWnd = nullptr;
    HFONT m_hFont = nullptr;
    std::wstring m_strCaption;
    std::wstring m_strUrl;
    WNDPROC m_pOldProc = nullptr;
};

// What a link shows or opens: `preferred` when set, otherwise the control's
// text cut to the 31 GBK bytes a link keeps, never inside a character.
std::wstring LinkText(const std::wstring& preferred, const std::wstring& windowText);

}  // namespace sunvale
