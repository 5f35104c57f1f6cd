#include "wingui/dialog.h"

#include <vector>

namespace wingui {
namespace {

const char kThisProp[] = "wingui.Dialog";
// The dialog being created on this thread: catches the messages sent before
// CreateDialogParam returns (WM_SETFONT, WM_INITDIALOG).
thread_local Dialog* t_creating = nullptr;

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
    return hwnd ? static_cast<Dialog*>(GetPropA(hwnd, kThisProp)) : nullptr;
}

bool Dialog::Create(HWND owner) {
    if (hwnd_) return false;
    ended_ = false;
    Dialog* outer = t_creating;
    t_creating = this;
    HWND h = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId_), owner,
                                DialogProc, reinterpret_cast<LPARAM>(this));
    t_creating = outer;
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
    else if (hwnd_) PostMessageA(hwnd_, WM_NULL, 0, 0);  // wake the modal loop
}

INT_PTR Dialog::DoModal(HWND owner) {
    modal_ = true;
    result_ = -1;
    if (!Create(owner)) {
        modal_ = false;
        return -1;
    }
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
        BOOL r = GetMessageA(&msg, nullptr, 0, 0);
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
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    Dialog* target = FromHandle(root);
    if (target && target->PreTranslateMessage(msg)) return true;
    if (target && IsDialogMessageA(target->hwnd_, &msg)) return true;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
}

bool PumpMessage(MSG& msg) { return Dialog::PumpOne(msg); }

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    Dialog* self = FromHandle(hwnd);
    if (!self && t_creating && !t_creating->hwnd_) {
        self = t_creating;
        self->hwnd_ = hwnd;
        SetPropA(hwnd, kThisProp, self);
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
        RemovePropA(hwnd, kThisProp);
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
    SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

std::string WindowText(HWND hwnd) {
    int n = GetWindowTextLengthA(hwnd);
    std::vector<char> buf(static_cast<size_t>(n) + 2, '\0');
    GetWindowTextA(hwnd, buf.data(), n + 1);
    return std::string(buf.data());
}

std::string Dialog::ItemText(int id) const { return WindowText(Item(id)); }

void Dialog::SetItemText(int id, const std::string& text) { SetDlgItemTextA(hwnd_, id, text.c_str()); }

int ShowMessage(HWND owner, const std::string& text, UINT flags) {
    // The default caption is the program's name, as the framework's message boxes have.
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string caption = path;
    size_t slash = caption.find_last_of('\\');
    if (slash != std::string::npos) caption.erase(0, slash + 1);
    size_t dot = caption.find_last_of('.');
    if (dot != std::string::npos) caption.erase(dot);
    return MessageBoxA(owner, text.c_str(), caption.c_str(), flags);
}

}  // namespace wingui
