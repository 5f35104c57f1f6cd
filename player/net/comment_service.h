// The comment service's requests and replies: posting the viewer's comments,
// fetching a round's comments, and the remote settings read at start-up.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace sunvale {

class CommentConnection;
class PlaybackSession;
class PostQueue;

extern const wchar_t kSettingsObject[];  // "/recplayer/settings.txt"

// How long each request may take once the service was reached, reply and
// body together: the settings hold up the window's start, and a round's
// comments are stale long before this. A post that got no answer is sent
// again, so its bound is generous: the service may only be slow. (The close
// does not wait for it: kPostCloseWaitMs.)
constexpr DWORD kSettingsReplyMs = 10000;
constexpr DWORD kPostReplyMs = 30000;
constexpr DWORD kCommentsReplyMs = 30000;
// How long close waits for the posting worker to send what is queued.
constexpr DWORD kPostCloseWaitMs = 5000;

// Request paths; parameters joined by "&&" as the service has always read them.
std::wstring PostCommentObject(const std::string& recordMd5, int round, int second, const std::wstring& text);
std::wstring FetchCommentsObject(const std::string& recordMd5, int round);

// Most comments kept from one reply for one round: enough for any real
// round, and a reply of millions cannot fill the memory.
constexpr size_t kMaxCommentsPerRound = 3000;
// A comment is drawn as one line of at most this width, counted as the entry
// counts it: 1 for an ASCII character, 2 for any other (72 = 36 Chinese).
constexpr int kCommentWidthLimit = 72;

// The text as the overlay may draw it: line breaks, tabs and other control
// characters become blanks, and it is cut to kCommentWidthLimit.
std::wstring CommentDisplayText(const std::wstring& text);

struct FetchedComment {
    std::wstring text;  // as CommentDisplayText makes it
    int round = 0;
    int second = 0;
};

// A getcomments reply to a fetch for `askedRound`: an array of objects whose
// "text", "second" and "round" are strings. The element's own round counts,
// not the one asked for; only that round and the next are kept (the overlay
// holds no others), each up to kMaxCommentsPerRound. Numbers sent as JSON
// numbers are read as their value; anything not an array of objects adds
// nothing.
std::vector<FetchedComment> ReadCommentsReply(const std::string& reply, int askedRound);

struct RemoteSettings {
    std::wstring recPageUrl;  // the record page the main window shows
    std::wstring submitUrl;   // where the submission link leads
};
// Members missing or not strings read as empty. The submission link is
// handed to the shell, which would run a program or open a file for other
// schemes: anything but an http or https address reads as empty.
RemoteSettings ReadRemoteSettings(const std::string& reply);

// What the posting worker is handed: the player's queue, which outlives it,
// the flag raised when the player closes, and the window its failures are
// shown over.
struct PostWorkerContext {
    PostQueue* queue;
    const std::atomic<int>* closing;
    HWND owner;
    std::shared_ptr<CommentConnection> connection;
};
// Posts the queued comments in order, polling every 10 ms. A comment waits
// in the queue while the service is unreachable and is sent once it answers
// again; one still failing after the longest pause is given up with "异常".
// Once the main window closes, each comment left gets one attempt while the
// service answers; the rest stay queued for the close to give up.
DWORD WINAPI PostThread(LPVOID postWorkerContext);

// What one comment fetch is handed (the thread deletes it). It logs and
// reports through its record's session.
struct CommentFetch {
    std::shared_ptr<CommentConnection> connection;
    std::shared_ptr<PlaybackSession> session;
    int round;
    // The overlay's count of round starts when the fetch was asked for: a
    // reply for a round that has started again since is left to the newer fetch.
    unsigned roundSerial;
};
// Waits out a pause after failures (while its record stays open), then
// fetches once.
DWORD WINAPI FetchCommentsThread(LPVOID commentFetch);

}  // namespace sunvale
