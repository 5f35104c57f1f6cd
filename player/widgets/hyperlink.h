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
    // or the URL 1024 bytes or more.
    bool SetLink(const std::string& url, const std::string& caption);
    bool IsAttached() const { return m_hWnd != nullptr; }
    std::string Url() const { return m_strUrl; }
    std::string Caption() const { return m_strCaption; }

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
    std::string m_strCaption;
    std::string m_strUrl;
    WNDPROC m_pOldProc = nullptr;
};

// What a link shows or opens: `preferred` when set, otherwise the control's
// text cut to the 31 bytes a link keeps, never inside a double-byte character.
std::string LinkText(const std::string& preferred, const std::string& windowText);

}  // namespace sunvale
