#include "player/net/comment_service.h"

#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>
#include <map>

#include "player/net/comment_connection.h"
#include "player/net/http_transfer.h"
#include "player/net/post_queue.h"
#include "player/overlay/srt_dialog.h"
#include "player/playback/playback_session.h"
#include "wingui/dialog.h"
#include "wingui/text.h"

namespace sunvale {

const wchar_t kSettingsObject[] = L"/recplayer/settings.txt";

namespace {

const wchar_t kCommentObject[] = L"/recplayer/comment.php";
const DWORD kPostPollMs = 10;
// How often a fetch waiting out a pause looks whether its record is still open.
const DWORD kFetchPollMs = 100;

bool ParseJson(const std::string& text, Json::Value& root) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

std::string StringMember(const Json::Value& object, const char* name) {
    const Json::Value* member = object.find(name, name + strlen(name));
    if (!member || member->isNull()) return std::string();
    if (member->isString()) return member->asString();
    if (member->isIntegral() || member->isDouble() || member->isBool()) return member->asString();
    return std::string();
}

// A decimal string as atoi reads it; a JSON number as its value.
int NumberMember(const Json::Value& object, const char* name) {
    const Json::Value* member = object.find(name, name + strlen(name));
    if (!member) return 0;
    if (member->isString()) return atoi(member->asCString());
    if (member->isInt()) return member->asInt();
    if (member->isDouble()) {
        double v = member->asDouble();
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return static_cast<int>(v);
    }
    return 0;
}

bool IsWebAddress(const std::wstring& url) {
    std::wstring head = url.substr(0, 8);
    for (wchar_t& c : head) c = static_cast<wchar_t>(std::towlower(c));
    return head.compare(0, 7, L"http://") == 0 || head.compare(0, 8, L"https://") == 0;
}

std::wstring Decimal(int value) { return std::to_wstring(value); }

std::wstring Ascii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

std::wstring PostCommentObject(const std::string& recordMd5, int round, int second, const std::wstring& text) {
    return std::wstring(kCommentObject) + L"?action=postcomment&&md5=" + Ascii(recordMd5) + L"&&round=" +
           Decimal(round) + L"&&second=" + Decimal(second) + L"&&text=" + Ascii(UrlEncodeUtf8(text));
}

std::wstring FetchCommentsObject(const std::string& recordMd5, int round) {
    return std::wstring(kCommentObject) + L"?action=getcomments&&md5=" + Ascii(recordMd5) + L"&&round=" +
           Decimal(round);
}

std::wstring CommentDisplayText(const std::wstring& text) {
    std::wstring out;
    int width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                    text[i + 1] <= 0xDFFF;
        // A line break would draw over the next lane, and other controls
        // draw as boxes or move the text: all show as one blank.
        bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
        int cost = c < 0x80 ? 1 : 2;
        if (width + cost > kCommentWidthLimit) break;
        width += cost;
        if (control) {
            out += L' ';
        } else if (pair) {
            out.append(text, i, 2);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out += L'\xFFFD';
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<FetchedComment> ReadCommentsReply(const std::string& reply, int askedRound) {
    std::vector<FetchedComment> out;
    std::map<int, size_t> perRound;
    Json::Value root;
    try {
        ParseJson(reply, root);
        if (!root.isArray()) return out;
        for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
            const Json::Value& element = root[i];
            if (!element.isObject()) continue;
            FetchedComment c;
            c.round = NumberMember(element, "round");
            if (c.round != askedRound && c.round != askedRound + 1) continue;
            if (++perRound[c.round] > kMaxCommentsPerRound) continue;
            c.second = NumberMember(element, "second");
            c.text = CommentDisplayText(wingui::Utf8ToWide(StringMember(element, "text")));
            out.push_back(std::move(c));
        }
    } catch (const Json::Exception&) {
        out.clear();
    }
    return out;
}

RemoteSettings ReadRemoteSettings(const std::string& reply) {
    RemoteSettings settings;
    Json::Value root;
    try {
        ParseJson(reply, root);
        if (!root.isObject()) return settings;
        settings.recPageUrl = wingui::Utf8ToWide(StringMember(root, "RecPageUrl"));
        settings.submitUrl = wingui::Utf8ToWide(StringMember(root, "SubmitUrl"));
        if (!IsWebAddress(settings.submitUrl)) settings.submitUrl.clear();
    } catch (const Json::Exception&) {
        settings = RemoteSettings();
    }
    return settings;
}

DWORD WINAPI PostThread(LPVOID param) {
    auto* context = static_cast<PostWorkerContext*>(param);
    CommentConnection& connection = *context->connection;
    PostQueue& queue = *context->queue;
    const std::atomic<int>& playerClosing = *context->closing;
    while (!playerClosing || queue.Size() > 0) {
        QueuedComment head;
        if (queue.Front(head)) {
            const bool closing = playerClosing != 0;
            const PlaybackSession* session = head.session.get();
            if (!session) {
                queue.PopFront();
                continue;
            }
            // A closing player does not sit out a pause: what is left is
            // given up by the close, with one message.
            if (connection.IsClosed() || (closing && connection.WaitLeft() > 0)) break;
            // Its record's round as it is now: a comment written just before a
            // round change goes out with the new round.
            int status = 0;
            FetchOutcome outcome = connection.FetchStatus(
                PostCommentObject(session->RecordMd5(), session->m_nRound, head.timeKey % 3600, head.text),
                kPostReplyMs, status);
            switch (outcome) {
            case FetchOutcome::Ok:
            case FetchOutcome::Refused:
                // The service answered; a status other than 200 is its own say.
                queue.PopFront();
                break;
            case FetchOutcome::NetworkFailure:
            case FetchOutcome::StillFailing:
                if (closing) break;
                // Kept for the next attempt, unless the longest pause has
                // passed in vain: then this one is given up, and said so.
                if (connection.Exhausted()) {
                    queue.PopFront();
                    wingui::ShowMessage(context->owner, "异常");
                }
                break;
            case FetchOutcome::Waiting:
            case FetchOutcome::Closed:
                break;
            }
            if (closing && outcome != FetchOutcome::Ok && outcome != FetchOutcome::Refused) break;
        }
        Sleep(kPostPollMs);
    }
    queue.MarkWorkerDone();
    return 0;
}

DWORD WINAPI FetchCommentsThread(LPVOID param) {
    std::unique_ptr<CommentFetch> fetch(static_cast<CommentFetch*>(param));
    const PlaybackSession& session = *fetch->session;
    CommentConnection& connection = *fetch->connection;
    std::string reply;
    FetchOutcome outcome = FetchOutcome::Waiting;
    while (outcome == FetchOutcome::Waiting) {
        // After a failure the service gets its pause; the fetch waits for it
        // rather than being lost, as long as its record is open.
        while (connection.WaitLeft() > 0) {
            if (fetch->session->m_bStop || connection.IsClosed()) return 0;
            Sleep(kFetchPollMs);
        }
        if (fetch->session->m_bStop) return 0;
        session.Log(L"TransferData begin");
        outcome = connection.FetchText(FetchCommentsObject(fetch->session->RecordMd5(), fetch->round),
                                       kCommentsReplyMs, reply);
    }
    if (outcome == FetchOutcome::NetworkFailure) {
        wingui::ShowMessage(session.MainWindow(), "网络连接失败");
        return 0;
    }
    if (outcome != FetchOutcome::Ok) return 0;
    session.Log(L"TransferData end");
    FetchedComments batch;
    batch.askedRound = fetch->round;
    batch.roundSerial = fetch->roundSerial;
    batch.items = ReadCommentsReply(reply, fetch->round);
    if (batch.items.empty() || fetch->session->m_bStop) return 0;
    // The overlay files them on its own thread; a closed overlay's window is
    // gone and the message goes nowhere.
    HWND overlay = fetch->session->OverlayWindow();
    if (IsWindow(overlay))
        SendMessageW(overlay, WM_SRT_ADD_COMMENTS, 0, reinterpret_cast<LPARAM>(&batch));
    return 0;
}

}  // namespace sunvale
