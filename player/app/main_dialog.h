// The player's main window: the skinned control strip, the comment entry, the
// record page and its links, the tips window, and the current record's
// playback, which it commands.
#pragma once
#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "player/app/app_paths.h"
#include "player/app/log.h"
#include "player/app/record_playback.h"
#include "player/net/comment_connection.h"
#include "player/net/comment_service.h"
#include "player/net/post_queue.h"
#include "player/overlay/tips_dialog.h"
#include "player/records/record_download.h"
#include "player/settings/config.h"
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

const UINT WM_OPEN_HANDED_OVER = WM_APP + 13;  // open the records handed over

// The skin's close mark: a press there closes the window, anywhere else drags it.
bool IsCloseHotSpot(int x, int y);
// The system-menu commands that show the About box.
bool IsAboutCommand(WPARAM command);

class CSunvalePlayerDlg : public wingui::Dialog, private PlaybackHost {
public:
    CSunvalePlayerDlg();
    ~CSunvalePlayerDlg() override;

    int Log(const std::wstring& message) { return m_log.Log(message); }
    // For messages already in the log's GBK bytes (ASCII ones included).
    int Log(const std::string& gbkMessage) { return m_log.Log(gbkMessage); }
    int Log(const char* gbkMessage) { return m_log.Log(std::string(gbkMessage)); }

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
    // Checks the extension, prepares WorkSpace, ends the record playing and
    // starts the new one's playback. Returns 0 when playback started, 1 when
    // the file was rejected.
    int OpenRecord(const std::wstring& path);
    // Ends the current playback (its overlay closed already, or closed now)
    // and keeps its session until its workers have ended.
    void EndPlayback();
    // The play/pause button back to its play look.
    void ShowPlayButtonStopped();
    // The current record's overlay exists and has not been closed.
    bool HasOverlay() const;
    HWND TipsWindow() override;
    void HideTips() override;
    // Keeps a worker thread's handle until the thread has ended (or, for one
    // still running, until the window goes).
    void AdoptThread(HANDLE thread);
    bool WriteSoundState(const COPYDATASTRUCT& request);
    bool WritePlaybackWorkers(const COPYDATASTRUCT& request);
    void OnSoundFetched(const SoundFetch& fetch);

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
    std::wstring BackgroundFile() const { return m_paths.BackgroundFile(); }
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

    CGdipButton* Button(int controlId);

    AppPaths m_paths;
    // The installation's service addresses, read once at start-up.
    const ServerAddresses m_servers;
    // The comment service; the workers that use it hold their own reference.
    std::shared_ptr<CommentConnection> m_pHttpConnection;
    Logger m_log;
    std::wstring m_appName;
    HICON m_hIcon = nullptr;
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
    CTipsDlg m_tipsDlg;
    // The record page (control 1018) and the address last clicked in it.
    CExplorer1 m_browser;
    std::string m_strRecordUrl;
    // The page of records the remote settings name.
    std::string m_strRecPageUrl;
    std::wstring m_strGamePath, m_strModulePath, m_strUserName;

    // The current record's playback: null before the first record; after its
    // end it stays, closed, until the next record opens.
    std::unique_ptr<RecordPlayback> m_pPlayback;
    // Sessions of ended playbacks whose workers may still be running.
    std::vector<std::shared_ptr<PlaybackSession>> m_endedSessions;
    // The viewer's settings: the speed step starts at 3 with each record;
    // mute and show comments are kept from one record to the next.
    int m_nSpeed = 3;
    bool m_bMuted = false;
    bool m_bShowComments = false;
    // Raised when the player closes: the posting worker gives up what it
    // cannot send at once.
    std::atomic<int> m_bClosing{0};
    DWORD m_dwLastPost = 0;
    PostQueue m_postQueue;
    PostWorkerContext m_postWorker{};
    RecordDownloads m_recordDownloads;
    // Cache files being downloaded, so one is never fetched twice at once.
    std::set<std::wstring> m_soundFetches;
    wingui::CriticalSection m_threadsLock;
    std::vector<wingui::UniqueHandle> m_threads;
    // User-interface thread only: start-up has finished, and a hand-off came
    // before it had.
    bool m_bInitialised = false;
    // Records handed over by second instances, oldest first, not yet opened.
    std::deque<std::wstring> m_handedOver;
    bool m_bOpeningHandedOver = false;
};

}  // namespace sunvale
