/*
 * Binds a Win32 dialog created from a resource template to its Dialog object and routes its
 * messages to virtual handlers. DialogProc finds the object through a window property, which the
 * first message sets from t_creating. Dispatch sends the named messages to their handlers and the
 * rest to OnMessage. DoModal runs its own loop through PumpOne, so PreTranslateMessage sees every
 * message. EndDialog sets ended_ and, in a modal run, posts WM_NULL so that GetMessageW returns
 * and the loop sees the flag.
 */
#include "wingui/dialog.h"

#include <vector>

#include "wingui/text.h"

namespace wingui {
namespace {

const wchar_t kThisProp[] = L"wingui.Dialog";
// The dialog being created on this thread: catches the messages sent before
// CreateDialogParam returns (WM_SETFONT, WM_INITDIALOG).
thread_local Dialog* t_creating = nullptr;

// For these messages the dialog procedure's return value is the result itself. For all others it
// only says whether the message was handled, and the result goes in DWLP_MSGRESULT.
bool ReturnsValueDirectly(UINT msg) {
    switch (msg) {
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN: case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: case WM_COMPAREITEM: case WM_VKEYTOITEM:
    case WM_CHARTOITEM: case WM_QUERYDRAGICON: case WM_INITDIALOG:
        return true;
    default:
        return false;
    }
}

}  // namespace

Dialog::Dialog(UINT templateId) : templateId_(templateId) {}

Dialog::~Dialog() { DestroyWindow(); }

Dialog* Dialog::FromHandle(HWND hwnd) {
    return hwnd ? static_cast<Dialog*>(GetPropW(hwnd, kThisProp)) : nullptr;
}

bool Dialog::Create(HWND owner) {
    if (hwnd_) return false;
    ended_ = false;
    // Saved and restored so that a dialog created while another is initialising on the same thread
    // does not lose the outer binding.
    Dialog* outer = t_creating;
    t_creating = this;
    HWND h = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), owner,
                                DialogProc, reinterpret_cast<LPARAM>(this));
    t_creating = outer;
    // WM_NCDESTROY clears hwnd_, so a window destroyed during initialisation counts as a failure
    // even if a handle came back.
    return h != nullptr && hwnd_ != nullptr;
}

void Dialog::DestroyWindow() {
    if (hwnd_ && ::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    hwnd_ = nullptr;
}

void Dialog::EndDialog(INT_PTR result) {
    result_ = result;
    ended_ = true;
    if (!modal_) DestroyWindow();
    else if (hwnd_) PostMessageW(hwnd_, WM_NULL, 0, 0);  // wake the modal loop
}

INT_PTR Dialog::DoModal(HWND owner) {
    modal_ = true;
    result_ = -1;
    if (!Create(owner)) {
        modal_ = false;
        return -1;
    }
    // An EndDialog from OnInitDialog sets ended_ before the window is shown, so the result returns
    // without entering the loop.
    if (ended_) {  // ended during initialisation
        modal_ = false;
        DestroyWindow();
        return result_;
    }
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    if (hwnd_ && !IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);

    MSG msg;
    bool quit = false;
    while (!ended_ && hwnd_) {
        BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        // A return of 0 means WM_QUIT: the loop stops and, after cleanup, the quit is posted again
        // so an outer loop also ends. A return of -1 is a GetMessageW error.
        if (r == 0 || r == -1) { quit = (r == 0); break; }
        PumpOne(msg);
    }
    // Re-enable the owner before the dialog goes, so activation returns to it.
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    if (owner && hwnd_ && GetActiveWindow() == hwnd_) SetActiveWindow(owner);
    DestroyWindow();
    modal_ = false;
    if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
    return result_;
}

bool Dialog::PumpOne(MSG& msg) {
    // Messages for controls are routed by their top-level window, so the dialog's hooks and
    // keyboard handling see them too.
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    Dialog* target = FromHandle(root);
    if (target && target->PreTranslateMessage(msg)) return true;
    if (target && IsDialogMessageW(target->hwnd_, &msg)) return true;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

bool PumpMessage(MSG& msg) { return Dialog::PumpOne(msg); }

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    Dialog* self = FromHandle(hwnd);
    // Before CreateDialogParamW returns, the first message to a new window binds it to the dialog
    // being created. The !hwnd_ test keeps an already bound object from being taken over.
    if (!self && t_creating && !t_creating->hwnd_) {
        self = t_creating;
        self->hwnd_ = hwnd;
        SetPropW(hwnd, kThisProp, self);
    }
    if (!self) return FALSE;
    return self->Dispatch(msg, w, l);
}

INT_PTR Dialog::Dispatch(UINT msg, WPARAM w, LPARAM l) {
    HWND hwnd = hwnd_;
    switch (msg) {
    case WM_INITDIALOG:
        OnCreate();
        return OnInitDialog();
    case WM_COMMAND: {
        int id = LOWORD(w);
        if (OnCommand(id, HIWORD(w), reinterpret_cast<HWND>(l))) return TRUE;
        if (id == IDOK) { OnOK(); return TRUE; }
        if (id == IDCANCEL) { OnCancel(); return TRUE; }
        return FALSE;
    }
    case WM_CLOSE:
        OnClose();
        return TRUE;
    case WM_NCDESTROY:
        OnDestroy();
        // The property goes with the window, so FromHandle returns null for any later message.
        RemovePropW(hwnd, kThisProp);
        if (hwnd_ == hwnd) hwnd_ = nullptr;
        ended_ = true;
        return FALSE;
    default:
        break;
    }
    bool handled = false;
    LRESULT result = OnMessage(msg, w, l, handled);
    if (!handled) return FALSE;
    if (ReturnsValueDirectly(msg)) return static_cast<INT_PTR>(result);
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

std::wstring WindowText(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    // Two spare zero characters leave room for the terminator even if the text grows between the
    // two calls. The result stops at the first zero.
    std::vector<wchar_t> buf(static_cast<size_t>(n) + 2, L'\0');
    GetWindowTextW(hwnd, buf.data(), n + 1);
    return std::wstring(buf.data());
}

std::wstring Dialog::ItemText(int id) const { return WindowText(Item(id)); }

void Dialog::SetItemText(int id, const std::wstring& text) { SetDlgItemTextW(hwnd_, id, text.c_str()); }

void Dialog::SetItemText(int id, const std::string& gbkText) { SetItemText(id, GbkToWide(gbkText)); }

int ShowMessage(HWND owner, const std::wstring& text, UINT flags) {
    // The default caption is the program's name, as the framework's message boxes have.
    std::vector<wchar_t> path(32768, L'\0');
    GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size() - 1));
    std::wstring caption = path.data();
    // Keeps the file name without its folder and extension: C:\dir\app.exe gives app.
    size_t slash = caption.find_last_of(L'\\');
    if (slash != std::wstring::npos) caption.erase(0, slash + 1);
    size_t dot = caption.find_last_of(L'.');
    if (dot != std::wstring::npos) caption.erase(dot);
    return MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
}

int ShowMessage(HWND owner, const std::string& gbkText, UINT flags) {
    return ShowMessage(owner, GbkToWide(gbkText), flags);
}

}  // namespace wingui
