/*
 * Runs the overlay dialog. A 20 ms timer posts WM_PAINT, and each paint follows the game window,
 * advances the notice count and the comment timeline by one frame, draws the scene on the canvas
 * and hands the changed part to the layered window. Worker threads reach it only through the
 * WM_SRT_ messages, which run on the window's thread. A WM_COPYDATA request writes the last frame
 * to a BMP file. OnInitDialog must run first, since it makes the canvas and the timeline that
 * every later handler uses.
 */
#include "player/overlay/srt_dialog.h"

#include <vector>

#include "wingui/gdiplus.h"

#include "player/game/game_window.h"
#include "player/playback/playback_session.h"
#include "player/res/resource.h"
#include "wingui/text.h"

namespace sunvale {

namespace {

const UINT_PTR kFrameTimer = 1;
const UINT kFrameMs = 20;
// At kFrameMs per frame, 50 unpaused frames are about one second of notice.
const int kNoticeFrames = 50;

// A notice stays for 50 frames counted across every overlay; a new notice does
// not restart the count.
int g_noticeFrames = 0;

// A BMP file of a 32-bit top-down image.
std::string EncodeBmp32(const std::string& bgra, int width, int height) {
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A negative height makes the rows top-down, matching the canvas's pixel order.
    info.biHeight = -height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(bgra.size());
    file.bfType = 0x4D42;  // "BM"
    // The header fields sum to 14 + 40 = 54 bytes, so a 2 x 1 image with 8 pixel bytes gives
    // bfSize 62.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::string out(reinterpret_cast<const char*>(&file), sizeof file);
    out.append(reinterpret_cast<const char*>(&info), sizeof info);
    return out + bgra;
}

}  // namespace

CSrtDlg::CSrtDlg(const PlaybackSession& session, OverlayOwner* owner, bool showComments)
    : Dialog(IDD_SRT), m_bShowComments(showComments ? 1 : 0), m_session(session), m_owner(owner) {}

CSrtDlg::~CSrtDlg() { DestroyWindow(); }

BOOL CSrtDlg::OnInitDialog() {
    LONG_PTR ex = GetWindowLongPtrW(hwnd(), GWL_EXSTYLE);
    // UpdateLayeredWindowIndirect needs WS_EX_LAYERED, so the style is added when the template
    // lacks it.
    if (!(ex & WS_EX_LAYERED)) SetWindowLongPtrW(hwnd(), GWL_EXSTYLE, ex | WS_EX_LAYERED);
    m_canvas.reset(new OverlayCanvas);
    m_nFrame = 0;
    RECT r;
    GetWindowRect(hwnd(), &r);
    // Lanes come from the size the template gives, before the overlay is laid
    // over the game.
    m_timeline.reset(new CommentTimeline(r.bottom - r.top));
    return TRUE;
}

void CSrtDlg::SetNotice(const std::wstring& text) {
    wingui::Lock lock(m_noticeLock);
    m_strNotice = text;
}

std::wstring CSrtDlg::Notice() const {
    wingui::Lock lock(m_noticeLock);
    return m_strNotice;
}

CommentItem* CSrtDlg::AddOwnComment(const std::wstring& text) {
    // The comment is stamped with the moment on screen now: the current round and frame.
    return m_timeline->AddOwnComment(text, m_nRound, m_nFrame);
}

void CSrtDlg::AddFetchedComment(const std::wstring& text, int round, int second) {
    m_timeline->AddFetchedComment(text, round, second);
}

// The timeline drops the round first, then a new serial is recorded, so replies to fetches asked
// before this call are discarded by AddFetched.
void CSrtDlg::NewRound(int round) {
    m_timeline->NewRound(round);
    m_nRound = round;
    m_nFrame = 0;
    m_roundStarts.Started(round);
}

void CSrtDlg::AddFetched(const FetchedComments& fetched) {
    // The fetch that followed a new start of the round refills it.
    if (m_roundStarts.Stale(fetched.askedRound, fetched.roundSerial)) return;
    for (const FetchedComment& c : fetched.items)
        m_timeline->AddFetchedComment(c.text, c.round, c.second);
}

void CSrtDlg::FollowGame() {
    HWND game = FindGameWindow();
    if (!game) return;
    RECT g, me;
    GetWindowRect(game, &g);
    GetWindowRect(hwnd(), &me);
    // The overlay takes the game's rectangle without repainting; WM_MOVE does the reverse, moving
    // the game to the overlay.
    if (!EqualRect(&g, &me)) MoveWindow(hwnd(), g.left, g.top, g.right - g.left, g.bottom - g.top, FALSE);
}

void CSrtDlg::PresentFrame(HDC windowDC, const RECT& where, BYTE constantAlpha, const RECT* dirty) {
    POINT dst = {where.left, where.top};
    SIZE size = {where.right - where.left, where.bottom - where.top};
    POINT src = {0, 0};
    // AC_SRC_ALPHA uses the surface's premultiplied per-pixel alpha, scaled again by
    // constantAlpha.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, constantAlpha, AC_SRC_ALPHA};
    UPDATELAYEREDWINDOWINFO info = {};
    info.cbSize = sizeof info;
    info.hdcDst = windowDC;
    info.pptDst = &dst;
    info.psize = &size;
    info.hdcSrc = m_canvas->Dc();
    info.pptSrc = &src;
    info.pblend = &blend;
    info.dwFlags = ULW_ALPHA;
    // A null rectangle takes the whole surface.
    info.prcDirty = dirty;
    UpdateLayeredWindowIndirect(hwnd(), &info);
}

void CSrtDlg::DrawFrame() {
    FollowGame();
    // While paused, the game is still followed, but no frame is drawn and the frame count stays
    // put.
    if (m_bPaused) return;

    RECT r;
    GetWindowRect(hwnd(), &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    // The first frame and any size change reach here with a fully transparent surface, which Draw
    // then reports whole.
    if (!m_canvas->Resize(w, h)) return;

    std::wstring notice = Notice();
    if (!notice.empty()) {
        // The counter only reaches 50 after 50 shown frames; the next frame then clears the notice
        // and resets the counter for the next one.
        if (g_noticeFrames >= kNoticeFrames) {
            g_noticeFrames = 0;
            SetNotice(L"");
            notice.clear();
        } else {
            ++g_noticeFrames;
        }
    }

    FrameStepParams step;
    step.round = m_nRound;
    step.frame = m_nFrame;
    step.speedStep = m_session.m_nSpeed;
    step.overlayWidth = w;
    step.showComments = m_bShowComments != 0;
    step.fallbackFont = m_canvas->FallbackFont();
    std::vector<CommentLine> lines;
    m_timeline->FrameStep(step, [&](const CommentLine& line) { lines.push_back(line); });
    RECT dirty = m_canvas->Draw(OverlayScene(notice, m_strAuthor, lines, w, h));
    ++m_nFrame;

    // Unchanged pixels are not handed over again, unless the window moved or
    // was resized since they were. A partial update costs a copy of the whole
    // surface besides (Wine's way of keeping the rest), so past a third of the
    // window the whole update is the cheaper one; both show the same pixels.
    if (IsRectEmpty(&dirty) && EqualRect(&r, &m_presentedRect)) return;
    // For a 900 x 600 window (540000 pixels), a 300 x 400 dirty rectangle gives 360000 after
    // tripling, so it is sent partially; 400 x 500 gives 600000, so the whole surface is sent.
    const bool whole = !EqualRect(&r, &m_presentedRect) ||
                       static_cast<long long>(dirty.right - dirty.left) * (dirty.bottom - dirty.top) * 3 >
                           static_cast<long long>(w) * h;
    wingui::WindowDC windowDC(hwnd(), wingui::WindowDC::WholeWindow);
    PresentFrame(windowDC.Get(), r, 254, whole ? nullptr : &dirty);
    m_presentedRect = r;
}

bool CSrtDlg::CopyFramePixels(std::string& bgra, int& width, int& height) const {
    if (!m_canvas || !m_canvas->Pixels()) return false;
    width = m_canvas->Width();
    height = m_canvas->Height();
    // The byte count is computed in size_t so width * height * 4 cannot overflow int.
    bgra.assign(reinterpret_cast<const char*>(m_canvas->Pixels()), static_cast<size_t>(width) * height * 4);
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
    // CREATE_ALWAYS overwrites an existing file, and share mode 0 keeps it closed to others while
    // it is written.
    wingui::UniqueHandle file(
        CreateFileW(wingui::GbkToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // Success needs the file opened and every byte written.
    return file && WriteFile(file.Get(), bmp.data(), static_cast<DWORD>(bmp.size()), &written, nullptr) &&
           written == bmp.size();
}

LRESULT CSrtDlg::OnMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) {
    handled = true;
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint validate the update region so the paint is not raised again; the
        // pixels go out through the layered update, not the paint DC.
        BeginPaint(hwnd(), &ps);
        EndPaint(hwnd(), &ps);
        DrawFrame();
        return 0;
    }
    case WM_TIMER:
        if (w == kFrameTimer) PostMessageW(hwnd(), WM_PAINT, 0, 0);
        // Left unhandled as well, so the base dialog still sees the timer.
        handled = false;
        return 0;
    case WM_SIZE:
        // Minimizing the overlay minimizes the game too, unless it already is.
        if (w == SIZE_MINIMIZED) {
            HWND game = FindGameWindow();
            if (game && !IsIconic(game)) {
                m_session.Log(L"字幕最小化");
                ShowWindow(game, SW_MINIMIZE);
            }
            return 0;
        }
        handled = false;
        return 0;
    case WM_MOVE: {
        WINDOWPLACEMENT wp = {sizeof wp};
        GetWindowPlacement(hwnd(), &wp);
        // Moves of the minimized overlay are not passed to the game.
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
        // Reported as erased without drawing, since the layered window's pixels come from the
        // canvas alone.
        return 1;
    case WM_SRT_NEWROUND:
        NewRound(static_cast<int>(w));
        return 0;
    case WM_SRT_START:
        SetTimer(hwnd(), kFrameTimer, kFrameMs, nullptr);
        return 0;
    case WM_SRT_SET_NOTICE:
        // SetNotice copies the text into its own string while holding the lock.
        SetNotice(reinterpret_cast<const wchar_t*>(l));
        return 0;
    case WM_SRT_GET_ROUND:
        return m_nRound;
    case WM_SRT_ADD_COMMENTS:
        if (l) AddFetched(*reinterpret_cast<const FetchedComments*>(l));
        return 0;
    case WM_COPYDATA: {
        const auto* request = reinterpret_cast<const COPYDATASTRUCT*>(l);
        // Other WM_COPYDATA requests go to the default handling.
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

void CSrtDlg::OnClose() {
    // With an owner, the close ends the playback, which takes this overlay down in turn.
    if (m_owner) m_owner->OnOverlayClose();
    else DestroyWindow();
}

void CSrtDlg::FadeOut() {
    RECT r;
    GetWindowRect(hwnd(), &r);
    {
        wingui::WindowDC windowDC(hwnd(), wingui::WindowDC::WholeWindow);
        void* bits = nullptr;
        wingui::GdiObject<HBITMAP> blank(CreateOverlaySurface(windowDC.Get(), r.right - r.left,
                                                       r.bottom - r.top, &bits));
        if (blank) {
            // The zero-filled, fully transparent bitmap stands in the canvas DC only for this
            // present; the guard puts the canvas's own surface back before `blank` is freed.
            wingui::SelectGuard select(m_canvas->Dc(), blank.Get());
            PresentFrame(windowDC.Get(), r, 200, nullptr);
        }
    }
    // Hiding comes after the blank frame, so the overlay's last visible content is empty.
    ShowWindow(hwnd(), SW_HIDE);
    if (HWND game = FindGameWindow()) ShowWindow(game, SW_HIDE);
}

void CSrtDlg::StopFrames() {
    // Stopping the timer ends the posted paints; the timeline keeps no comments for a later round.
    m_timeline->Clear();
    KillTimer(hwnd(), kFrameTimer);
}

}  // namespace sunvale
