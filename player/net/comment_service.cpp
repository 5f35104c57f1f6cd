#include "player/net/comment_service.h"

#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "player/app/main_dialog.h"
#include "player/app/playback_session.h"
#include "player/net/comment_connection.h"
#include "player/net/http_transfer.h"
#include "player/overlay/srt_dialog.h"
#include "wingui/dialog.h"

namespace sunvale {

const char kSettingsObject[] = "/recplayer/settings.txt";

namespace {

const char kCommentObject[] = "/recplayer/comment.php";
const DWORD kPostPollMs = 10;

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

}  // namespace

std::string PostCommentObject(const std::string& recordMd5, int round, int second,
                              const std::string& ansiText) {
    return std::string(kCommentObject) + "?action=postcomment&&md5=" + recordMd5 +
           "&&round=" + std::to_string(round) + "&&second=" + std::to_string(second) +
           "&&text=" + UrlEncodeUtf8(ansiText);
}

std::string FetchCommentsObject(const std::string& recordMd5, int round) {
    return std::string(kCommentObject) + "?action=getcomments&&md5=" + recordMd5 +
           "&&round=" + std::to_string(round);
}

std::vector<FetchedComment> ReadCommentsReply(const std::string& reply) {
    std::vector<FetchedComment> out;
    Json::Value root;
    try {
        ParseJson(reply, root);
        if (!root.isArray()) return out;
        for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
            const Json::Value& element = root[i];
            if (!element.isObject()) continue;
            FetchedComment c;
            c.text = Utf8ToAnsi(StringMember(element, "text"));
            c.second = NumberMember(element, "second");
            c.round = NumberMember(element, "round");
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
        settings.recPageUrl = StringMember(root, "RecPageUrl");
        settings.submitUrl = StringMember(root, "SubmitUrl");
    } catch (const Json::Exception&) {
        settings = RemoteSettings();
    }
    return settings;
}

DWORD WINAPI PostThread(LPVOID param) {
    auto* context = static_cast<PostWorkerContext*>(param);
    CSunvalePlayerDlg* dlg = context->dlg;
    PostQueue& queue = dlg->m_postQueue;
    while (!dlg->m_bClosing || queue.Size() > 0) {
        QueuedComment head;
        if (queue.Front(head)) {
            // Its record's round as it is now: a comment written just before a
            // round change goes out with the new round.
            if (const PlaybackSession* session = head.session.get()) {
                std::string object = PostCommentObject(session->RecordMd5(), session->m_nRound,
                                                       head.timeKey % 3600, head.text);
                if (context->connection->FetchStatus(object) < 0)
                    wingui::ShowMessage(dlg->hwnd(), "异常");
            }
            // Taken off only once sent: closing waits for an empty queue.
            queue.PopFront();
        }
        Sleep(kPostPollMs);
    }
    return 0;
}

DWORD WINAPI FetchCommentsThread(LPVOID param) {
    std::unique_ptr<CommentFetch> fetch(static_cast<CommentFetch*>(param));
    CSunvalePlayerDlg* dlg = fetch->dlg;
    if (fetch->session->m_bStop) return 0;
    dlg->Log("TransferData begin");
    std::string reply;
    FetchOutcome outcome = fetch->connection->FetchText(
        FetchCommentsObject(fetch->session->RecordMd5(), fetch->round), reply);
    if (outcome == FetchOutcome::NetworkFailure) {
        wingui::ShowMessage(dlg->hwnd(), "网络连接失败");
        return 0;
    }
    if (outcome != FetchOutcome::Ok) return 0;
    dlg->Log("TransferData end");
    FetchedComments batch;
    batch.askedRound = fetch->round;
    batch.roundSerial = fetch->roundSerial;
    batch.items = ReadCommentsReply(reply);
    if (batch.items.empty() || fetch->session->m_bStop) return 0;
    // The overlay files them on its own thread; a closed overlay's window is
    // gone and the message goes nowhere.
    HWND overlay = fetch->session->OverlayWindow();
    if (IsWindow(overlay))
        SendMessageA(overlay, WM_SRT_ADD_COMMENTS, 0, reinterpret_cast<LPARAM>(&batch));
    return 0;
}

}  // namespace sunvale
