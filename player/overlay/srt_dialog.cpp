#include "player/overlay/srt_dialog.h"

#include "wingui/gdiplus.h"

#include "player/app/main_dialog.h"
#include "player/game/game_window.h"
#include "player/res/resource.h"
#include "wingui/text.h"

namespace sunvale {

namespace gp = Gdiplus::DllExports;

namespace {

const UINT_PTR kFrameTimer = 1;
const UINT kFrameMs = 20;
const int kNoticeFrames = 50;
const int kPostWaitSeconds = 5;
const Gdiplus::ARGB kTextColour = 0xFEFFFFFF;
const Gdiplus::ARGB kOwnFrameColour = 0xFFFFFF00;

// A notice stays for 50 frames counted across every overlay; a new notice does
// not restart the count.
int g_noticeFrames = 0;

// The GDI+ objects of one frame, released when the frame is done.
struct FrameTools {
    Gdiplus::GpFontFamily* family = nullptr;
    Gdiplus::GpFont* font20 = nullptr;
    Gdiplus::GpFont* font17 = nullptr;
    Gdiplus::GpSolidFill* brush = nullptr;
    bool fallback = false;

    FrameTools() {
        if (gp::GdipCreateFontFamilyFromName(reinterpret_cast<const WCHAR*>(u"微软雅黑"), nullptr,
                                             &family) != Gdiplus::Ok) {
            fallback = true;
            // Without either family no text at all would be drawn: take the
            // system's sans-serif family then.
            if (gp::GdipCreateFontFamilyFromName(reinterpret_cast<const WCHAR*>(u"黑体"), nullptr,
                                                 &family) != Gdiplus::Ok)
                gp::GdipGetGenericFontFamilySansSerif(&family);
        }
        gp::GdipCreateFont(family, 20, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel, &font20);
        gp::GdipCreateFont(family, 17, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel, &font17);
        gp::GdipCreateSolidFill(kTextColour, &brush);
    }
    ~FrameTools() {
        if (brush) gp::GdipDeleteBrush(brush);
        if (font17) gp::GdipDeleteFont(font17);
        if (font20) gp::GdipDeleteFont(font20);
        if (family) gp::GdipDeleteFontFamily(family);
    }
    FrameTools(const FrameTools&) = delete;
    FrameTools& operator=(const FrameTools&) = delete;
};

void DrawText(Gdiplus::GpGraphics* g, const std::string& text, Gdiplus::GpFont* font,
              Gdiplus::GpBrush* brush, float x, float y) {
    if (!font || !brush) return;
    std::u16string wide = wingui::AnsiToWide(text);
    Gdiplus::RectF at = {x, y, 0, 0};
    gp::GdipDrawString(g, reinterpret_cast<const WCHAR*>(wide.c_str()), static_cast<INT>(wide.size()),
                       font, &at, nullptr, brush);
}

// A 32-bit top-down DIB: zero-filled, i.e. fully transparent.
HBITMAP CreateSurface(HDC dc, int width, int height, void** bits) {
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, bits, nullptr, 0);
}

// A BMP file of a 32-bit top-down image.
std::string EncodeBmp32(const std::string& bgra, int width, int height) {
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = -height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(bgra.size());
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::string out(reinterpret_cast<const char*>(&file), sizeof file);
    out.append(reinterpret_cast<const char*>(&info), sizeof info);
    return out + bgra;
}

}  // namespace

CSrtDlg::CSrtDlg(CSunvalePlayerDlg* mainDlg) : Dialog(IDD_SRT), m_pMainDlg(mainDlg) {}

CSrtDlg::~CSrtDlg() {
    DestroyWindow();
    if (m_hMemDC) {
        SelectObject(m_hMemDC, m_initialBitmap);
        DeleteDC(m_hMemDC);
    }
}

BOOL CSrtDlg::OnInitDialog() {
    LONG_PTR ex = GetWindowLongPtrA(hwnd(), GWL_EXSTYLE);
    if (!(ex & WS_EX_LAYERED)) SetWindowLongPtrA(hwnd(), GWL_EXSTYLE, ex | WS_EX_LAYERED);
    m_bShowComments = m_pMainDlg->m_bShowComments.load();
    wingui::WindowDC dc(hwnd(), wingui::WindowDC::WholeWindow);
    m_hMemDC = CreateCompatibleDC(dc.Get());
    m_nFrame = 0;
    RECT r;
    GetWindowRect(hwnd(), &r);
    // Lanes come from the size the template gives, before the overlay is laid
    // over the game.
    m_timeline.reset(new CommentTimeline(r.bottom - r.top));
    return TRUE;
}

void CSrtDlg::SetNotice(const std::string& text) {
    wingui::Lock lock(m_noticeLock);
    m_strNotice = text;
}

std::string CSrtDlg::Notice() const {
    wingui::Lock lock(m_noticeLock);
    return m_strNotice;
}

CommentItem* CSrtDlg::AddOwnComment(const std::string& text) {
    return m_timeline->AddOwnComment(text, m_nRound, m_nFrame);
}

void CSrtDlg::AddFetchedComment(const std::string& text, int round, int second) {
    m_timeline->AddFetchedComment(text, round, second);
}

void CSrtDlg::NewRound(int round) {
    m_timeline->NewRound(round);
    m_nRound = round;
    m_nFrame = 0;
    m_roundStarts.Started(round);
}

void CSrtDlg::AddFetched(const FetchedComments& fetched) {
    // The fetch that followed a new start of the round refills it.
    if (m_roundStarts.Stale(fetched.askedRound, fetched.roundSerial)) return;
    for (const FetchedComment& c : fetched.items) m_timeline->AddFetchedComment(c.text, c.round, c.second);
}

void CSrtDlg::FollowGame() {
    HWND game = FindGameWindow();
    if (!game) return;
    RECT g, me;
    GetWindowRect(game, &g);
    GetWindowRect(hwnd(), &me);
    if (!EqualRect(&g, &me)) MoveWindow(hwnd(), g.left, g.top, g.right - g.left, g.bottom - g.top, FALSE);
}

void CSrtDlg::PresentFrame(HDC windowDC, const RECT& where, BYTE constantAlpha) {
    POINT dst = {where.left, where.top};
    SIZE size = {where.right - where.left, where.bottom - where.top};
    POINT src = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, constantAlpha, AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd(), windowDC, &dst, &size, m_hMemDC, &src, 0, &blend, ULW_ALPHA);
}

void CSrtDlg::DrawFrame() {
    FollowGame();
    if (m_bPaused) return;

    wingui::WindowDC windowDC(hwnd(), wingui::WindowDC::WholeWindow);
    RECT r;
    GetWindowRect(hwnd(), &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;

    void* bits = nullptr;
    wingui::GdiObject<HBITMAP> surface(CreateSurface(windowDC.Get(), w, h, &bits));
    if (!surface) return;
    HGDIOBJ previous = SelectObject(m_hMemDC, surface.Get());
    if (!m_initialBitmap) m_initialBitmap = previous;

    Gdiplus::GpBitmap* canvas = nullptr;
    Gdiplus::GpGraphics* g = nullptr;
    gp::GdipCreateBitmapFromScan0(w, h, w * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(bits), &canvas);
    if (canvas) gp::GdipGetImageGraphicsContext(canvas, &g);
    if (g) {
        FrameTools tools;
        m_fallbackFont = tools.fallback;
        gp::GdipSetTextRenderingHint(g, Gdiplus::TextRenderingHintAntiAliasGridFit);

        std::string notice = Notice();
        if (!notice.empty()) {
            if (g_noticeFrames >= kNoticeFrames) {
                g_noticeFrames = 0;
                SetNotice("");
            } else {
                DrawText(g, notice, tools.font20, tools.brush, 0.0f, h * 0.5f);
                ++g_noticeFrames;
            }
        }
        if (!m_strAuthor.empty()) {
            std::string line = "解说：" + m_strAuthor;
            int len = wingui::Utf16Length(line);
            DrawText(g, line, tools.font17, tools.brush, static_cast<float>(w - len * 17 - 40),
                     static_cast<float>(h - 47));
        }

        FrameStepParams step;
        step.round = m_nRound;
        step.frame = m_nFrame;
        step.speedStep = m_pMainDlg->m_nSpeed;
        step.overlayWidth = w;
        step.showComments = m_bShowComments != 0;
        step.fallbackFont = tools.fallback;
        Gdiplus::GpPen* pen = nullptr;
        gp::GdipCreatePen1(kOwnFrameColour, 2.0f, Gdiplus::UnitPixel, &pen);
        m_timeline->FrameStep(step, [&](const CommentLine& line) {
            DrawText(g, line.text, tools.font20, tools.brush, static_cast<float>(line.x),
                     static_cast<float>(line.y));
            if (line.own && pen)
                gp::GdipDrawRectangleI(g, pen, line.frame.x, line.frame.y, line.frame.width,
                                       line.frame.height);
        });
        if (pen) gp::GdipDeletePen(pen);
        gp::GdipFlush(g, Gdiplus::FlushIntentionSync);
        gp::GdipDeleteGraphics(g);
    }
    if (canvas) gp::GdipDisposeImage(canvas);
    ++m_nFrame;

    PresentFrame(windowDC.Get(), r, 254);
    // The surface stays selected until the next frame: it is what the window shows.
    m_frameBitmap = std::move(surface);
    m_framePixels = bits;
    m_frameWidth = w;
    m_frameHeight = h;
}

bool CSrtDlg::CopyFramePixels(std::string& bgra, int& width, int& height) const {
    if (!m_framePixels) return false;
    width = m_frameWidth;
    height = m_frameHeight;
    bgra.assign(static_cast<const char*>(m_framePixels), static_cast<size_t>(width) * height * 4);
    return true;
}

bool CSrtDlg::WriteSnapshot(const COPYDATASTRUCT& request) const {
    const char* path = static_cast<const char*>(request.lpData);
    // The path must end inside the data it came with.
    if (!path || request.cbData == 0 || request.cbData > MAX_PATH ||
        path[request.cbData - 1] != '\0')
        return false;
    std::string bgra;
    int width = 0, height = 0;
    if (!CopyFramePixels(bgra, width, height)) return false;
    std::string bmp = EncodeBmp32(bgra, width, height);
    wingui::UniqueHandle file(
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.Get(), bmp.data(), static_cast<DWORD>(bmp.size()), &written, nullptr) &&
           written == bmp.size();
}

LRESULT CSrtDlg::OnMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) {
    handled = true;
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd(), &ps);
        EndPaint(hwnd(), &ps);
        DrawFrame();
        return 0;
    }
    case WM_TIMER:
        if (w == kFrameTimer) PostMessageA(hwnd(), WM_PAINT, 0, 0);
        handled = false;
        return 0;
    case WM_SIZE:
        if (w == SIZE_MINIMIZED) {
            HWND game = FindGameWindow();
            if (game && !IsIconic(game)) {
                m_pMainDlg->Log("字幕最小化");
                ShowWindow(game, SW_MINIMIZE);
            }
            return 0;
        }
        handled = false;
        return 0;
    case WM_MOVE: {
        WINDOWPLACEMENT wp = {sizeof wp};
        GetWindowPlacement(hwnd(), &wp);
        if (wp.showCmd != SW_SHOWMINIMIZED) {
            if (HWND game = FindGameWindow()) {
                RECT me;
                GetWindowRect(hwnd(), &me);
                MoveWindow(game, me.left, me.top, me.right - me.left, me.bottom - me.top, TRUE);
            }
        }
        handled = false;
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_SRT_NEWROUND:
        NewRound(static_cast<int>(w));
        return 0;
    case WM_SRT_START:
        SetTimer(hwnd(), kFrameTimer, kFrameMs, nullptr);
        return 0;
    case WM_SRT_SET_NOTICE:
        SetNotice(reinterpret_cast<const char*>(l));
        return 0;
    case WM_SRT_GET_ROUND:
        return m_nRound;
    case WM_SRT_ADD_COMMENTS:
        if (l) AddFetched(*reinterpret_cast<const FetchedComments*>(l));
        return 0;
    case WM_COPYDATA: {
        const auto* request = reinterpret_cast<const COPYDATASTRUCT*>(l);
        if (!request || request->dwData != kSrtSnapshotCopyData) {
            handled = false;
            return 0;
        }
        return WriteSnapshot(*request) ? 1 : 0;
    }
    default:
        handled = false;
        return 0;
    }
}

void CSrtDlg::OnClose() { CloseSequence(); }

void CSrtDlg::CloseSequence() {
    CSunvalePlayerDlg* main = m_pMainDlg;
    if (m_bPaused) main->Resume();

    RECT r;
    GetWindowRect(hwnd(), &r);
    {
        wingui::WindowDC windowDC(hwnd(), wingui::WindowDC::WholeWindow);
        void* bits = nullptr;
        wingui::GdiObject<HBITMAP> blank(CreateSurface(windowDC.Get(), r.right - r.left,
                                                       r.bottom - r.top, &bits));
        if (blank) {
            HGDIOBJ previous = SelectObject(m_hMemDC, blank.Get());
            PresentFrame(windowDC.Get(), r, 200);
            SelectObject(m_hMemDC, previous);
        }
    }
    ShowWindow(hwnd(), SW_HIDE);
    if (HWND game = FindGameWindow()) ShowWindow(game, SW_HIDE);

    main->m_bTrackStop = 1;
    main->m_bRoundStop = 1;
    main->m_bCancelDownload = 1;
    Sleep(1000);
    // Give own comments still waiting a few seconds to be posted before the game
    // goes. The queue holds copies, so none depends on the timeline freed below,
    // and an unreachable comment service must not hold the player up for ever.
    for (int waited = 0; main->PostQueueSize() > 0 && waited < kPostWaitSeconds; ++waited)
        Sleep(1000);

    m_timeline->Clear();
    KillTimer(hwnd(), kFrameTimer);
    main->StopSound();
    // No download holds anything any more: its window would tell of one.
    ShowWindow(main->m_tipsDlg.hwnd(), SW_HIDE);
    if (HWND game = FindGameWindow()) SendMessageA(game, WM_CLOSE, 0, 0);
    main->m_hPlayThread = nullptr;
    main->m_hOverlayWnd = nullptr;
    SetDlgItemTextA(main->hwnd(), IDC_PLAY, "播放");
    // The window goes with its close; the object is deleted by its owner.
    DestroyWindow();
}

}  // namespace sunvale
