// The comment service's requests and replies: posting the viewer's comments,
// fetching a round's comments, and the remote settings read at start-up.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace sunvale {

class CSunvalePlayerDlg;
class CommentConnection;
class PlaybackSession;

extern const char kSettingsObject[];  // "/recplayer/settings.txt"

// Request paths; parameters joined by "&&" as the service has always read them.
std::string PostCommentObject(const std::string& recordMd5, int round, int second,
                              const std::string& ansiText);
std::string FetchCommentsObject(const std::string& recordMd5, int round);

struct FetchedComment {
    std::string text;  // in the ANSI code page
    int round = 0;
    int second = 0;
};

// A getcomments reply: an array of objects whose "text", "second" and "round"
// are strings. The element's own round counts, not the one asked for. Numbers
// sent as JSON numbers are read as their value; anything not an array of
// objects adds nothing.
std::vector<FetchedComment> ReadCommentsReply(const std::string& reply);

struct RemoteSettings {
    std::string recPageUrl;  // the record page the main window shows
    std::string submitUrl;   // where the submission link leads
};
// Members missing or not strings read as empty.
RemoteSettings ReadRemoteSettings(const std::string& reply);

// What the posting worker is handed.
struct PostWorkerContext {
    CSunvalePlayerDlg* dlg;
    std::shared_ptr<CommentConnection> connection;
};
// Posts the queued comments, polling every 10 ms, until the main window
// closes and the queue is empty.
DWORD WINAPI PostThread(LPVOID postWorkerContext);

// What one comment fetch is handed (the thread deletes it).
struct CommentFetch {
    CSunvalePlayerDlg* dlg;
    std::shared_ptr<CommentConnection> connection;
    std::shared_ptr<PlaybackSession> session;
    int round;
    // The overlay's count of round starts when the fetch was asked for: a
    // reply for a round that has started again since is left to the newer fetch.
    unsigned roundSerial;
};
DWORD WINAPI FetchCommentsThread(LPVOID commentFetch);

}  // namespace sunvale
