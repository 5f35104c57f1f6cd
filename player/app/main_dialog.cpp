/*
 * Builds and runs the player's main window, a dialog drawn as a magenta-keyed skin with ten image
 * buttons, a comment edit, two links and a record page. OnInitDialog sets these up in a fixed
 * order: the DPI layout, then the skin, the game path, the comment connection, the posting worker,
 * the remote settings and, last, any record named on the command line or handed over meanwhile.
 * OnMessage routes window messages, and OnCommand routes button clicks, to the playback and to the
 * workers' results. m_bClosing, the thread handles and the ended sessions are shared with worker
 * threads, and the destructor waits on them before the window's members go.
 */
#include "player/app/main_dialog.h"

#include "wingui/gdiplus.h"

#include "player/app/command_line.h"
#include "player/app/file_association.h"
#include "player/app/main_layout.h"
#include "player/app/single_instance.h"
#include "player/audio/sound_cueing.h"
#include "player/audio/sound_download.h"
#include "player/game/game_directory.h"
#include "player/game/playback_threads.h"
#include "player/res/resource.h"
#include "player/settings/config.h"
#include "player/widgets/dpi_scale.h"
#include "wingui/text.h"

namespace sunvale {

namespace {

const wchar_t kCaption[] = L"ReelmaxSunvale播放器";
const char kHomePage[] = SUNVALE_HOME_PAGE;
// Must match the brush returned for WM_CTLCOLORDLG and the 0xFFFF00FF clear colour in PaintSkin,
// or the skin's background would not turn see-through.
const COLORREF kColourKey = RGB(255, 0, 255);
// A comment's limit, in the bytes of its GBK form: what the comment service
// has always been given.
const size_t kCommentLimit = 72;

// One strip button: its control, its art and a second image for toggled states, where 0 means the
// button has none.
struct ButtonSpec {
    int id;
    UINT image, alternate;
    const wchar_t* tooltip;
};
// In the order the strip sets them up.
const ButtonSpec kButtons[10] = {
    {IDC_PLAY, IDB_PLAY, IDB_PAUSE, L"播放/暂停"},
    {IDC_STOP, IDB_STOP, 0, L"停止"},
    {IDC_SLOWER, IDB_SLOWER, 0, L"减速"},
    {IDC_FASTER, IDB_FASTER, 0, L"加速"},
    {IDC_JUMP, IDB_JUMP, 0, L"回合跳转"},
    {IDC_OPEN, IDB_OPEN, 0, L"打开录像"},
    {IDC_NAME, IDB_NAME, 0, L"添加名称"},
    {IDC_COMMENTS, IDB_COMMENTS_SHOWN, IDB_COMMENTS_HIDDEN, L"显示/隐藏评论"},
    {IDC_SEND, IDB_SEND, 0, L"发送评论"},
    {IDC_MUTE, IDB_UNMUTED, IDB_MUTED, L"静音/取消静音"},
};

// The image list to preload, each standard image followed by its alternate: ten buttons with three
// alternates give 13 ids.
std::vector<UINT> ButtonImageIds(int artScale) {
    std::vector<UINT> ids;
    for (const ButtonSpec& button : kButtons) {
        ids.push_back(ArtResourceId(button.image, artScale));
        if (button.alternate) ids.push_back(ArtResourceId(button.alternate, artScale));
    }
    return ids;
}

// The buttons the skin draws over its background, in this order.
const int kPaintedButtons[] = {IDC_PLAY, IDC_STOP,  IDC_FASTER,   IDC_SLOWER,
                               IDC_JUMP, IDC_SEND, IDC_COMMENTS, IDC_OPEN};

// Writes "enter <name>" and "leave <name>" around a command.
class CommandLog {
public:
    // Scoped: the leave line is written however the command's block ends.
    CommandLog(CSunvalePlayerDlg& dlg, const char* name) : dlg_(dlg), name_(name) {
        dlg_.Log(std::string("enter ") + name_);
    }
    ~CommandLog() { dlg_.Log(std::string("leave ") + name_); }
private:
    CSunvalePlayerDlg& dlg_;
    const char* name_;
};

}  // namespace

// m_paths is declared first, so the members below that read paths are built after it; the images
// are decoded for the system DPI, not the window's.
CSunvalePlayerDlg::CSunvalePlayerDlg()
    : Dialog(IDD_PLAYER_DIALOG),
      m_paths(AppPaths::ForThisProcess()),
      m_servers(ReadServerAddresses(m_paths.ConfigIni())),
      m_pHttpConnection(std::make_shared<CommentConnection>()),
      m_log(m_paths.LogFile()),
      m_appName(ApplicationName(m_paths.modulePath)),
      m_images(ButtonImageIds(ArtScaleForDpi(wingui::SystemDpi())), BackgroundFile()) {
    m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PLAYER));
}

CSunvalePlayerDlg::~CSunvalePlayerDlg() {
    // Workers log through this window and post to it: let them see their
    // stop flags and end before it goes (a launch still waiting for the game
    // ends on the player's close).
    m_bClosing = 1;
    // Sets the stop flag before ending playback so workers reading it through their pointer stop
    // instead of posting new work.
    EndPlayback();
    for (const std::shared_ptr<PlaybackSession>& session : m_endedSessions) {
        session->m_bPlayerClosing = 1;
        // Each wait is capped at three seconds, so a stuck worker delays the close but cannot hold
        // it forever.
        session->WaitForWorkers(3000);
    }
    wingui::Lock lock(m_threadsLock);
    for (const wingui::UniqueHandle& thread : m_threads) WaitForSingleObject(thread.Get(), 3000);
}

// m_buttons[i] belongs to kButtons[i]; an id missing from the table gives null, which callers must
// check.
CGdipButton* CSunvalePlayerDlg::Button(int controlId) {
    for (int i = 0; i < 10; ++i)
        if (kButtons[i].id == controlId) return &m_buttons[i];
    return nullptr;
}

void CSunvalePlayerDlg::OnCreate() {
    // Pairs with the RemovePropW in OnDestroy, so the property names this window only while it
    // exists.
    SetPropW(hwnd(), m_appName.c_str(), reinterpret_cast<HANDLE>(1));
    MarkConfigFolder(hwnd(), m_paths);
}

void CSunvalePlayerDlg::OnDestroy() {
    RemovePropW(hwnd(), m_appName.c_str());
    UnmarkConfigFolder(hwnd());
}

BOOL CSunvalePlayerDlg::OnInitDialog() {
    HWND self = hwnd();
    wchar_t about[128] = {0};
    LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, about, 128);
    // The About entry is added only when both the menu and the string resource were found.
    if (HMENU sys = GetSystemMenu(self, FALSE); sys && about[0]) {
        AppendMenuW(sys, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(sys, MF_STRING, IDM_ABOUTBOX, about);
    }
    SendMessageW(self, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(self, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_log.SetErrorOwner(self);
    SetWindowTextW(self, kCaption);

    // Each start-up failure sends WM_CLOSE synchronously, so OnClose has run Shutdown and
    // EndDialog before this returns.
    if (!WaitForNoOtherGameWindows(self)) {
        SendMessageW(self, WM_CLOSE, 0, 0);
        return TRUE;
    }
    m_bShowComments = true;
    // The DPI is applied before placing, because PlaceWindow uses the scaled window height and
    // m_dpi; m_bSkinSetUp is still false, so only the layout changes here.
    ApplyDpi(wingui::WindowDpi(self), nullptr);
    PlaceWindow();
    CreateDirectoryW(m_paths.workSpaceDir.c_str(), nullptr);
    SetUpSkin();

    if (CheckGamePath(self, m_paths.ConfigIni(), m_strGamePath) != 0) {
        SendMessageW(self, WM_CLOSE, 0, 0);
        return TRUE;
    }
    RegisterFileTypes(m_strGamePath);
    if (!OpenCommentConnection()) {
        SendMessageW(self, WM_CLOSE, 0, 0);
        return TRUE;
    }
    // Cleared before the posting worker starts, since that worker reads this flag through its
    // context pointer.
    m_bClosing = 0;
    StartPostThread();
    m_strModulePath = QuotedModulePath(m_paths.modulePath);
    ApplyRemoteSettings();
    m_bMuted = false;

    std::wstring commandLine = GetCommandLineW();
    if (CommandLineNamesRecord(commandLine, m_paths.modulePath))
        OpenRecord(ExtractRecordPath(commandLine));
    // Set only after the command-line record opened; hand-offs that arrived earlier were queued
    // and are opened by the next call.
    m_bInitialised = true;
    OpenHandedOver();
    Log("OnInitDialog end");
    return TRUE;
}

HWND CSunvalePlayerDlg::TipsWindow() {
    // Created lazily on first use and kept hidden until playback shows it.
    if (!m_tipsDlg.IsWindow() && m_tipsDlg.Create(nullptr)) ShowWindow(m_tipsDlg.hwnd(), SW_HIDE);
    return m_tipsDlg.hwnd();
}

void CSunvalePlayerDlg::HideTips() {
    if (m_tipsDlg.IsWindow()) ShowWindow(m_tipsDlg.hwnd(), SW_HIDE);
}

void CSunvalePlayerDlg::PlaceWindow() {
    RECT r;
    GetWindowRect(hwnd(), &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    // Centred across the primary screen's width.
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    // 70 pixels at 100 %: as far above the screen's bottom at every scale.
    int y = GetSystemMetrics(SM_CYSCREEN) - wingui::ScaleForDpi(70, m_dpi) - height;
    SetWindowPos(hwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CSunvalePlayerDlg::SetUpSkin() {
    HWND self = hwnd();
    m_brushKey.Reset(CreateSolidBrush(kColourKey));
    LONG_PTR ex = GetWindowLongPtrW(self, GWL_EXSTYLE);
    // The layered style is added only when the template lacks it, keeping the other extended
    // styles.
    if (!(ex & WS_EX_LAYERED)) SetWindowLongPtrW(self, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    // Colour-key mode: everything painted magenta is see-through.
    SetLayeredWindowAttributes(self, kColourKey, 128, LWA_COLORKEY);

    // Attached in table order, so m_buttons[i] always wraps control kButtons[i].id.
    for (int i = 0; i < 10; ++i) {
        m_buttons[i].Attach(Item(kButtons[i].id));
        m_buttons[i].SetTooltipOnHover(kButtons[i].tooltip);
    }
    // Art is loaded before PrepareSkin, which lets each button capture its background from the
    // finished skin.
    LoadButtonArt();
    PrepareSkin();
    m_linkHome.AttachLink(Item(IDC_LINK_HOME));
    m_linkHome.SetLink(wingui::Utf8ToWide(kHomePage), L"Tarvo版录像播放器v1.1");
    m_linkSubmit.AttachLink(Item(IDC_LINK_SUBMIT));
    m_linkSubmit.SetLink(wingui::Utf8ToWide(kHomePage), L"投稿");
    m_editComment = Item(IDC_COMMENT_EDIT);
    // This limit counts characters; OnCommentChanged trims further to the GBK byte limit.
    SendMessageW(m_editComment, EM_LIMITTEXT, kCommentLimit, 0);
    CreateRecordPage();
    // Set last: ApplyDpi re-renders fonts, art and skin only after this flag is true.
    m_bSkinSetUp = true;
}

void CSunvalePlayerDlg::LoadButtonArt() {
    for (int i = 0; i < 10; ++i) {
        m_buttons[i].SetStandardImage(ArtImage(kButtons[i].image));
        if (kButtons[i].alternate) m_buttons[i].SetAlternateImage(ArtImage(kButtons[i].alternate));
    }
}

void CSunvalePlayerDlg::CreateRecordPage() {
    // The template keeps the page's place; the control takes it over.
    HWND placeholder = Item(IDC_BROWSER);
    // Without the placeholder, no page is created and m_browser stays without a window.
    if (!placeholder) return;
    RECT r;
    GetWindowRect(placeholder, &r);
    // The rectangle is converted from screen to dialog client coordinates; the new control reuses
    // IDC_BROWSER so the layout table still places it.
    MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&r), 2);
    ::DestroyWindow(placeholder);
    m_browser.Create(r, hwnd(), IDC_BROWSER);
}

void CSunvalePlayerDlg::DrawSkin(HDC dc, const CGdiPlusBitmap& background) { PaintSkin(dc, background, m_dpi); }

void CSunvalePlayerDlg::PrepareSkin() {
    // The buttons take their background from the skin drawn off screen: read
    // back from the window, it would depend on which of them painted first.
    RECT client;
    GetClientRect(hwnd(), &client);
    wingui::WindowDC window(hwnd());
    std::unique_ptr<CGdiPlusBitmapFile> background = m_images.TakeFile();
    // TakeFile hands the preloaded image over once; if it is absent or the bitmap fails, m_skin
    // stays empty and PaintBackground draws from the file on every erase.
    if (!background || !m_skin.Create(window.Get(), client.right, client.bottom)) return;
    DrawSkin(m_skin.Get(), *background);
    for (CGdipButton& button : m_buttons) button.CaptureBackground(m_skin.Get());
}

BOOL CSunvalePlayerDlg::PaintBackground(HDC dc) {
    if (m_skin.Empty()) {
        CGdiPlusBitmapFile background;
        background.LoadFromFile(BackgroundFile());
        DrawSkin(dc, background);
    } else {
        // Copies the cached skin at its own size rather than the paint rectangle.
        BitBlt(dc, 0, 0, m_skin.Width(), m_skin.Height(), m_skin.Get(), 0, 0, SRCCOPY);
    }
    // Every id in kPaintedButtons is in kButtons, so Button never returns null here.
    for (int id : kPaintedButtons) Button(id)->PaintOnto(dc);
    // TRUE tells the dialog the background is erased, so no default fill covers the skin.
    return TRUE;
}

// Coordinates are 96-DPI skin pixels: at 192 DPI a press at x 1180, y 64 unscales to 590, 32 and
// closes the window.
bool IsCloseHotSpot(int x, int y) { return x >= 580 && x <= 600 && y >= 24 && y <= 40; }

// The low four bits of a system command are used by the system, so they are masked before
// comparing.
bool IsAboutCommand(WPARAM command) { return (command & 0xFFF0) == IDM_ABOUTBOX; }

LRESULT CSunvalePlayerDlg::OnMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) {
    // Cases that break fall through to the end, which clears handled for default processing.
    handled = true;
    switch (msg) {
    case WM_SYSCOMMAND:
        if (IsAboutCommand(w)) {
            wingui::Dialog about(IDD_ABOUTBOX);
            about.DoModal(hwnd());
            return 0;
        }
        break;
    case WM_PAINT:
        if (IsIconic(hwnd())) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd(), &ps);
            RECT rc;
            GetClientRect(hwnd(), &rc);
            int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
            DrawIcon(dc, (rc.right - cx + 1) / 2, (rc.bottom - cy + 1) / 2, m_hIcon);
            EndPaint(hwnd(), &ps);
            return 0;
        }
        break;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(m_hIcon);
    case WM_ERASEBKGND:
        return PaintBackground(reinterpret_cast<HDC>(w));
    case WM_CTLCOLORDLG:
        return reinterpret_cast<LRESULT>(m_brushKey.Get());
    case WM_CTLCOLORBTN:
        // The images are prepared against the button's DC, yet handled is cleared so default
        // handling still supplies the colour result.
        if (CGdipButton* button = Button(GetDlgCtrlID(reinterpret_cast<HWND>(l))))
            button->PrepareImages(reinterpret_cast<HDC>(w));
        handled = false;
        return 0;
    case WM_LBUTTONDOWN: {
        // Cast through short so negative coordinates on monitors left of or above the primary keep
        // their sign.
        int x = static_cast<short>(LOWORD(l)), y = static_cast<short>(HIWORD(l));
        if (IsCloseHotSpot(wingui::UnscaleForDpi(x, m_dpi), wingui::UnscaleForDpi(y, m_dpi)))
            PostMessageW(hwnd(), WM_CLOSE, 0, 0);
        else
            SendMessageW(hwnd(), WM_SYSCOMMAND, 0xF012, 0);
        return 0;
    }
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        if (CGdipButton* button = Button(static_cast<int>(item->CtlID))) {
            button->DrawItem(*item);
            return TRUE;
        }
        break;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(l);
        // The id and code are checked before the header is treated as the larger navigation event.
        if (header->idFrom != IDC_BROWSER || header->code != kBeforeNavigate2) break;
        auto* event = reinterpret_cast<BeforeNavigate2Event*>(l);
        OnBeforeNavigate2(event->url, event->cancel);
        return 0;
    }
    case WM_DPICHANGED:
        // The new DPI comes from the high word of w, and l carries the suggested window rectangle.
        ApplyDpi(HIWORD(w), reinterpret_cast<const RECT*>(l));
        return 0;
    case WM_BOOT_FROM_CMD:
        OnBootFromCmd();
        return 0;
    case WM_LOG_FILE_ERROR:
        m_log.ReportFileError(static_cast<DWORD>(w));
        return 0;
    case WM_PLAYBACK_ENDED:
        ShowPlayButtonStopped();
        return 0;
    case WM_CUE_SOUND:
        if (m_pPlayback) m_pPlayback->CueSound(w, l);
        return 0;
    case WM_SOUND_FETCHED: {
        // The worker allocated the fetch and this takes ownership, so it is freed on every path.
        std::unique_ptr<SoundFetch> fetch(reinterpret_cast<SoundFetch*>(l));
        if (fetch) OnSoundFetched(*fetch);
        return 0;
    }
    case WM_COPYDATA: {
        const auto* request = reinterpret_cast<const COPYDATASTRUCT*>(l);
        // The reply value tells the sender whether its answer file was written.
        if (request && request->dwData == kSoundStateCopyData) return WriteSoundState(*request) ? 1 : 0;
        if (request && request->dwData == kPlaybackWorkersCopyData) return WritePlaybackWorkers(*request) ? 1 : 0;
        break;
    }
    case WM_ROUND_CHANGED:
        OnRoundChanged(static_cast<int>(w), reinterpret_cast<HWND>(l));
        return 0;
    case WM_OPEN_HANDED_OVER:
        OpenHandedOver();
        return 0;
    default:
        break;
    }
    handled = false;
    return 0;
}

bool CSunvalePlayerDlg::PreTranslateMessage(MSG& msg) {
    // The page sees keys first so its own shortcuts work inside it.
    if (m_browser.TranslateAccelerator(msg)) return true;
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
        if (GetFocus() == m_editComment) OnSendComment();
        // Swallowed whether or not the comment edit has focus; only with focus does it send.
        return true;  // Enter never reaches the default button
    }
    return false;
}

void CSunvalePlayerDlg::OnBootFromCmd() {
    // The key is read at once: the second instance that wrote it waits for this
    // before the next one may write. Opening comes later, from the queue.
    std::wstring value = ReadBootFromCmd(m_paths.ConfigIni());
    // kError means there was no value to read, and nothing is queued.
    if (value == kError) return;
    m_handedOver.push_back(ExtractRecordPath(value));
    // A hand-off that arrives while a start-up question is open waits for the
    // game path and WorkSpace: opened earlier it would launch nothing.
    if (m_bInitialised) PostMessageW(hwnd(), WM_OPEN_HANDED_OVER, 0, 0);
}

void CSunvalePlayerDlg::OpenHandedOver() {
    // A message box of OpenRecord runs a message loop that can bring the next
    // hand-off: the loop below takes it, instead of opening inside an opening.
    if (m_bOpeningHandedOver) return;
    m_bOpeningHandedOver = true;
    while (!m_handedOver.empty()) {
        // The path is moved out before the pop, since pop_front destroys the element.
        std::wstring path = std::move(m_handedOver.front());
        m_handedOver.pop_front();
        OpenRecord(path);
    }
    m_bOpeningHandedOver = false;
}

void CSunvalePlayerDlg::OnRoundChanged(int round, HWND overlay) {
    // A change read by an earlier playback's round reader may arrive after a
    // new record opened: it belongs to that one.
    if (!HasOverlay() || m_pPlayback->OverlayWindow() != overlay) return;
    m_pPlayback->OnRoundChanged(round);
}

void CSunvalePlayerDlg::OnSoundFetched(const SoundFetch& fetch) {
    // Cleared even with no playback, so a later request can fetch the same cache file again.
    m_soundFetches.erase(fetch.cachePath);
    if (m_pPlayback) m_pPlayback->OnSoundFetched(fetch);
}

namespace {

// The path a diagnostic query names: GBK bytes, NUL-terminated within its data.
bool WriteQueryAnswer(const COPYDATASTRUCT& request, const std::string& line) {
    if (!request.lpData || request.cbData == 0) return false;
    // Copies cbData bytes, then cuts at the first NUL: data "a.txt\0xy" names "a.txt"; without a
    // NUL the whole buffer is used.
    std::string path(static_cast<const char*>(request.lpData), request.cbData);
    path = path.c_str();
    wingui::UniqueHandle file(
        CreateFileW(wingui::GbkToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    DWORD length = static_cast<DWORD>(line.size()), written = 0;
    // Succeeds only when every byte of the line was written.
    return WriteFile(file.Get(), line.data(), length, &written, nullptr) && written == length;
}

}  // namespace

bool CSunvalePlayerDlg::WriteSoundState(const COPYDATASTRUCT& request) {
    return WriteQueryAnswer(request, m_pPlayback ? m_pPlayback->SoundState() : "none\n");
}

bool CSunvalePlayerDlg::WritePlaybackWorkers(const COPYDATASTRUCT& request) {
    int earlier = 0;
    // Sums the workers still running in every ended session, e.g. "current=2 earlier=1".
    for (const std::shared_ptr<PlaybackSession>& session : m_endedSessions) earlier += session->RunningWorkers();
    const int current = m_pPlayback ? m_pPlayback->Session()->RunningWorkers() : 0;
    return WriteQueryAnswer(request,
                            "current=" + std::to_string(current) + " earlier=" + std::to_string(earlier) + "\n");
}

bool CSunvalePlayerDlg::OpenCommentConnection() {
    // On failure, both messages are shown and false makes OnInitDialog close the program.
    if (m_pHttpConnection->Open(wingui::Utf8ToWide(m_servers.comment))) return true;
    wingui::ShowMessage(hwnd(), L"异常");
    wingui::ShowMessage(hwnd(), L"连接失败");
    return false;
}

void CSunvalePlayerDlg::StartPostThread() {
    m_postWorker.queue = &m_postQueue;
    m_postWorker.closing = &m_bClosing;
    m_postWorker.owner = hwnd();
    // The worker holds its own reference to the connection, keeping it alive past the dialog's
    // use.
    m_postWorker.connection = m_pHttpConnection;
    // The handle is adopted so the destructor waits on this thread.
    AdoptThread(CreateThread(nullptr, 0, PostThread, &m_postWorker, 0, nullptr));
}

void CSunvalePlayerDlg::ApplyRemoteSettings() {
    Log("TransferData begin");
    std::string reply;
    FetchOutcome outcome = m_pHttpConnection->FetchText(kSettingsObject, kSettingsReplyMs, reply);
    // Only a network failure is reported; any other failed outcome returns silently, leaving the
    // page unnavigated and the submit link on the home page.
    if (outcome == FetchOutcome::NetworkFailure) wingui::ShowMessage(hwnd(), L"网络连接失败");
    if (outcome != FetchOutcome::Ok) return;
    Log("TransferData end");
    RemoteSettings settings = ReadRemoteSettings(reply);
    m_strRecPageUrl = wingui::WideToUtf8(settings.recPageUrl);
    m_browser.Navigate(settings.recPageUrl);
    m_linkSubmit.SetLink(settings.submitUrl, L"投稿");
    Log(L"RecPageUrl " + settings.recPageUrl);
    Log(L"SubmitUrl " + settings.submitUrl);
}

bool CSunvalePlayerDlg::OnCommand(int id, int code, HWND) {
    // Edit notifications are checked first, since their code is not BN_CLICKED.
    if (id == IDC_COMMENT_EDIT && code == EN_CHANGE) {
        OnCommentChanged();
        return true;
    }
    if (code != BN_CLICKED) return false;
    switch (id) {
    case IDC_PLAY: { CommandLog log(*this, "button1"); OnPlayPause(); return true; }
    case IDC_STOP: { CommandLog log(*this, "button2"); OnStop(); return true; }
    case IDC_FASTER: { CommandLog log(*this, "button3"); OnFaster(); return true; }
    case IDC_SLOWER: { CommandLog log(*this, "button5"); OnSlower(); return true; }
    case IDC_JUMP: { CommandLog log(*this, "button4"); OnJump(); return true; }
    case IDC_OPEN: { CommandLog log(*this, "button9"); OnOpen(); return true; }
    case IDC_MUTE: OnMute(); return true;
    case IDC_COMMENTS: OnToggleComments(); return true;
    case IDC_NAME: OnSetName(); return true;
    case IDC_SEND: OnSendComment(); return true;
    default: return false;
    }
}

void CSunvalePlayerDlg::OnCommentChanged() {
    // The edit control counts its limit in characters; the service's limit
    // is in GBK bytes.
    std::wstring text = wingui::WindowText(m_editComment);
    std::wstring kept = wingui::TruncateToGbkBytes(text, kCommentLimit);
    // Equal length means nothing was cut; the SetWindowTextW below raises EN_CHANGE again, and
    // this check ends that second pass. At two GBK bytes per Chinese character, 40 characters are
    // cut to 36.
    if (kept.size() == text.size()) return;
    SetWindowTextW(m_editComment, kept.c_str());
    // Puts the caret at the end of the kept text.
    SendMessageW(m_editComment, EM_SETSEL, kept.size(), kept.size());
}

void CSunvalePlayerDlg::OnClose() {
    // Shutdown runs before the dialog ends while its window and members still exist.
    Shutdown();
    EndDialog(IDCANCEL);
}

void CSunvalePlayerDlg::ShowPlayButtonStopped() {
    if (CGdipButton* play = Button(IDC_PLAY)) play->SetToggleState(0);
    // Invalidated without erasing, so only the button repaints with its play image.
    InvalidateRect(Item(IDC_PLAY), nullptr, FALSE);
}

void CSunvalePlayerDlg::ShowOpenRecordFirst() { wingui::ShowMessage(hwnd(), L"请打开录像"); }

}  // namespace sunvale
