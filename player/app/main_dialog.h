// The player's main window: the skinned control strip, owner of all playback
// state shared by the worker threads.
#pragma once
#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "player/app/app_paths.h"
#include "player/app/config.h"
#include "player/app/log.h"
#include "player/app/playback_session.h"
#include "player/net/comment_connection.h"
#include "player/net/comment_service.h"
#include "player/net/post_queue.h"
#include "player/overlay/tips_dialog.h"
#include "player/records/record_download.h"
#include "player/widgets/hyperlink.h"
#include "player/widgets/image_button.h"
#include "player/widgets/image_preload.h"
#include "player/widgets/mem_dc.h"
#include "player/widgets/set_name_dialog.h"
#include "player/widgets/web_browser.h"
#include "wingui/dialog.h"
#include "wingui/dpi.h"
#include "wingui/handles.h"

namespace sunvale {

class CSrtDlg;
class CDSMP3Object;
struct SoundFetch;

// Posted by the worker threads to the main window.
const UINT WM_PLAYBACK_ENDED = WM_APP + 10;  // the game went away
const UINT WM_ROUND_CHANGED = WM_APP + 11;   // wParam = the new round, lParam = its overlay
const UINT WM_OPEN_HANDED_OVER = WM_APP + 13;  // open the records handed over

// The skin's close mark: a press there closes the window, anywhere else drags it.
bool IsCloseHotSpot(int x, int y);
// The system-menu commands that show the About box.
bool IsAboutCommand(WPARAM command);

class CSunvalePlayerDlg : public wingui::Dialog {
public:
    CSunvalePlayerDlg();
    ~CSunvalePlayerDlg() override;

    int Log(const std::wstring& message) { return m_log.Log(message); }
    // For messages already in the log's GBK bytes (ASCII ones included).
    int Log(const std::string& gbkMessage) { return m_log.Log(gbkMessage); }
    int Log(const char* gbkMessage) { return m_log.Log(std::string(gbkMessage)); }
    // Checks the extension, prepares WorkSpace and starts the playback threads.
    // Returns 0 when playback started, 1 when the file was rejected.
    int OpenRecord(const std::wstring& path);
    // The play/pause button back to its play look.
    void ShowPlayButtonStopped();
    // An overlay exists and has not been closed.
    bool HasOverlay() const;
    void Pause();
    void Resume();
    size_t PostQueueSize() const { return m_postQueue.Size(); }
    // The commentary sound: WM_CUE_SOUND's handler (wParam 0 cues the current
    // round, 404 tells that round lParam has no sound), the cached sound of the
    // current round started (0) or not cached (-1), and the open sound ended.
    void CueSound(WPARAM what, LPARAM round);
    int TryPlaySound();
    void StopSound();
    // The download tips window, created hidden at its first use (user-interface
    // thread only): most sessions never wait for a download, and start-up need
    // not pay for a window nobody sees.
    HWND TipsWindow();
    void HideTips();
    // Keeps a worker thread's handle until the thread has ended (or, for one
    // still running, until the window goes).
    void AdoptThread(HANDLE thread);
    // A handle of its own on the current launch's thread (null without one),
    // which the pruning of ended workers cannot close under the caller.
    wingui::UniqueHandle CopyPlayThreadHandle();

    // Shared playback state; worker threads read and write these directly.
    HICON m_hIcon = nullptr;
    // The one open sound (user-interface thread only), and the round it is for.
    std::unique_ptr<CDSMP3Object> m_pSound;
    int m_nSoundPlayingRound = -1;
    // The round the latest sound download fetches.
    std::atomic<int> m_nSoundRound{0};
    CTipsDlg m_tipsDlg;
    std::atomic<HWND> m_pGameWnd{nullptr};  // as last found, by any thread
    CSrtDlg* m_pSrtDlg = nullptr;
    AppPaths m_paths;
    // The record page (control 1018) and the address last clicked in it.
    CExplorer1 m_browser;
    std::string m_strRecordUrl;
    std::wstring m_strRecordFile, m_strGamePath, m_strModulePath, m_strUserName;
    // Flags and counters written by one thread and polled by another.
    std::atomic<int> m_nSpeed{3};
    int m_nSavedStyle = -1;
    int m_nForcedStyle = 0;
    // The game's style is forced and not yet restored: a launch meanwhile must
    // not take the forced value for the game's own.
    std::atomic<int> m_bStyleForced{0};
    std::atomic<int> m_nJumpRound{0};
    std::atomic<int> m_bTrackStop{0};
    std::atomic<int> m_bRoundStop{0};
    std::atomic<int> m_bPlaying{0};
    std::atomic<int> m_bClosing{0};
    std::atomic<int> m_bMuted{0};
    std::atomic<int> m_bShowComments{0};
    // Non-null while a record is open (cleared by the overlay's close).
    std::atomic<HANDLE> m_hPlayThread{nullptr};
    // The overlay's window for the worker threads, which never touch the object.
    std::atomic<HWND> m_hOverlayWnd{nullptr};
    DWORD m_dwLastPost = 0;
    PostQueue m_postQueue;
    // The installation's service addresses, read once at start-up.
    const ServerAddresses m_servers;
    // The comment service; the workers that use it hold their own reference.
    std::shared_ptr<CommentConnection> m_pHttpConnection;
    // The opened record, as its workers are handed it; null before the first.
    std::shared_ptr<PlaybackSession> m_pSession;
    // The page of records the remote settings name.
    std::string m_strRecPageUrl;
    // User-interface thread only: start-up has finished, and a hand-off came
    // before it had.
    bool m_bInitialised = false;
    // Records handed over by second instances, oldest first, not yet opened.
    std::deque<std::wstring> m_handedOver;
    bool m_bOpeningHandedOver = false;

protected:
    void OnCreate() override;
    BOOL OnInitDialog() override;
    void OnDestroy() override;
    void OnClose() override;
    void OnOK() override {}
    void OnCancel() override {}
    bool OnCommand(int id, int code, HWND control) override;
    LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) override;
    bool PreTranslateMessage(MSG& msg) override;

private:
    void PlaceWindow();
    void SetUpSkin();
    // Display scaling (main_layout.cpp): the window laid out for `dpi`, and
    // after the skin's set-up its fonts, art and skin too; `suggested` is
    // WM_DPICHANGED's window rectangle.
    void ApplyDpi(UINT dpi, const RECT* suggested);
    // The rendering of button image `baseId` for the window's DPI.
    std::unique_ptr<CGdiPlusBitmapResource> ArtImage(UINT baseId);
    void LoadButtonArt();
    // Magenta, then config\background.png (`background`) over it: what the
    // window shows behind its controls.
    void DrawSkin(HDC dc, const CGdiPlusBitmap& background);
    std::wstring BackgroundFile() const { return m_paths.configDir + L"background.png"; }
    // The skin drawn once, off screen: every erase copies it, and the buttons
    // take their background from it.
    void PrepareSkin();
    BOOL PaintBackground(HDC dc);
    void OnBootFromCmd();
    void OpenHandedOver();
    void OnRoundChanged(int round, HWND overlay);
    void CreateRecordPage();
    // The record page's BeforeNavigate2: a record link is fetched into
    // tempRecordFile (once) and opened instead of followed.
    void OnBeforeNavigate2(const std::wstring& url, BOOL& cancel);
    void Shutdown();
    // Start-up: returns false when the program must end.
    bool OpenCommentConnection();
    void StartPostThread();
    void ApplyRemoteSettings();
    void StartCommentFetch(int round);
    std::wstring SoundPathOf(int round) const;
    void StartSoundThread(int round);
    void OnSoundFetched(const SoundFetch& fetch);
    bool WriteSoundState(const COPYDATASTRUCT& request);

    // Commands of the control strip.
    void OnPlayPause();
    void OnStop();
    void OnFaster();
    void OnSlower();
    void ChangeSpeed(int delta);
    void OnJump();
    void OnMute();
    void OnToggleComments();
    void OnOpen();
    void OnSetName();
    void OnSendComment();
    void OnCommentChanged();
    void ApplyNamePrefix();
    void ChooseAndOpenRecord();
    void ShowOpenRecordFirst();

    Logger m_log;
    std::wstring m_appName;
    // The button images and the background, decoded while the window is
    // created; taken by the skin's set-up.
    CImagePreload m_images;
    wingui::GdiObject<HBRUSH> m_brushKey;
    // The skin as first drawn: decoding the background image on every erase
    // cost more than all the rest of a paint.
    CPictureDC m_skin;
    UINT m_dpi = wingui::kBaseDpi;
    bool m_bSkinSetUp = false;
    // The controls' font once the DPI changed (the template's before).
    wingui::GdiObject<HFONT> m_dpiFont;
    CGdipButton m_buttons[10];
    CHyperLink m_linkHome, m_linkSubmit;
    CSetNameDlg m_dlgSetName;
    HWND m_editComment = nullptr;
    wingui::CriticalSection m_threadsLock;
    std::vector<wingui::UniqueHandle> m_threads;
    PostWorkerContext m_postWorker{};
    RecordDownloads m_recordDownloads;
    // The round whose sound download holds the replay paused; -1 when none does.
    int m_nWaitingRound = -1;
    // Cache files being downloaded, so one is never fetched twice at once.
    std::set<std::wstring> m_soundFetches;

    CGdipButton* Button(int controlId);
};

}  // namespace sunvale
