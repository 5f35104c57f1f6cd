// A dialog window created from a resource template, modal or modeless.
// Messages reach named virtual handlers; anything else reaches OnMessage.
#pragma once
#include <windows.h>
#include <string>

namespace wingui {

class Dialog {
public:
    explicit Dialog(UINT templateId);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog in its own message loop (so PreTranslateMessage sees every
    // message) with the owner disabled; returns the EndDialog result, -1 when the
    // template could not be created.
    INT_PTR DoModal(HWND owner);
    // Creates the dialog and returns at once; the caller's loop drives it.
    bool Create(HWND owner);
    void DestroyWindow();
    void EndDialog(INT_PTR result);

    HWND hwnd() const { return hwnd_; }
    bool IsWindow() const { return hwnd_ && ::IsWindow(hwnd_); }
    UINT templateId() const { return templateId_; }
    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
    std::wstring ItemText(int id) const;
    void SetItemText(int id, const std::wstring& text);
    // For texts still held as GBK bytes by their owners.
    void SetItemText(int id, const std::string& gbkText);

    static Dialog* FromHandle(HWND hwnd);

protected:
    // Called before OnInitDialog, when the window exists (the framework's WM_CREATE).
    virtual void OnCreate() {}
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    virtual void OnClose() { OnCancel(); }
    virtual void OnDestroy() {}
    // A WM_COMMAND other than IDOK and IDCANCEL; true when handled.
    virtual bool OnCommand(int /*id*/, int /*notifyCode*/, HWND /*control*/) { return false; }
    // Every other message; set handled and return the result to take it.
    virtual LRESULT OnMessage(UINT /*msg*/, WPARAM /*w*/, LPARAM /*l*/, bool& handled) {
        handled = false;
        return 0;
    }
    // Seen before dispatch; true swallows the message.
    virtual bool PreTranslateMessage(MSG& /*msg*/) { return false; }

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
    INT_PTR Dispatch(UINT msg, WPARAM w, LPARAM l);
    static bool PumpOne(MSG& msg);
    friend bool PumpMessage(MSG& msg);

    UINT templateId_;
    HWND hwnd_ = nullptr;
    bool modal_ = false;
    bool ended_ = false;
    INT_PTR result_ = 0;
};

// Translates and dispatches one message through the dialog it belongs to
// (pre-translation hook, then dialog keyboard handling).
bool PumpMessage(MSG& msg);

// A message box owned by `owner` with the default caption and an OK button.
int ShowMessage(HWND owner, const std::wstring& text, UINT flags = MB_OK);
// For texts still held as GBK bytes by their owners.
int ShowMessage(HWND owner, const std::string& gbkText, UINT flags = MB_OK);
inline int ShowMessage(HWND owner, const char* gbkText, UINT flags = MB_OK) {
    return ShowMessage(owner, std::string(gbkText), flags);
}
inline int ShowMessage(HWND owner, const wchar_t* text, UINT flags = MB_OK) {
    return ShowMessage(owner, std::wstring(text), flags);
}

std::wstring WindowText(HWND hwnd);

}  // namespace wingui
