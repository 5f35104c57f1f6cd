/*
 * Checks the comment service's helpers with no network involved. It covers the request paths for
 * posting and fetching comments, reading JSON replies for comments and remote settings, capping
 * flooded replies, cutting long text for display, and the pause between reconnect attempts. Each
 * helper takes plain strings or tick counts and returns values the tests compare directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/net/comment_connection.h"
#include "player/net/comment_service.h"

using namespace sunvale;

namespace {

TEST(CommentRequests, ParametersInOrderJoinedByTwoAmpersands) {
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    // The md5 is plain ASCII, so widening it character by character matches what the path holds.
    const std::wstring wideMd5(md5.begin(), md5.end());
    // Parameters are joined by "&&" in a fixed order. The text is percent-encoded as UTF-8 with a
    // space as '+', and even '-' becomes %2D.
    EXPECT_EQ(PostCommentObject(md5, 3, 75, L"Kai:好 a-b"),
              L"/recplayer/comment.php?action=postcomment&&md5=" + wideMd5 +
                  L"&&round=3&&second=75&&text=Kai%3A%E5%A5%BD+a%2Db");
    EXPECT_EQ(FetchCommentsObject(md5, 12),
              L"/recplayer/comment.php?action=getcomments&&md5=" + wideMd5 + L"&&round=12");
    EXPECT_STREQ(kSettingsObject, L"/recplayer/settings.txt");
}

struct ReplyCase {
    const char* name;
    const char* reply;
    std::vector<FetchedComment> expected;
};

TEST(CommentsReply, ReadsWhatTheServiceSendsAndNothingElse) {
    // Every case asks for round 3. The kept cases hold rounds 3 and 4 while 2 and 5 are dropped,
    // and any root other than an array gives an empty list rather than an error.
    const ReplyCase cases[] = {
        {"empty body", "", {}},
        {"empty array", "[]", {}},
        {"object root", R"({"text":"x","second":"1","round":"2"})", {}},
        {"not JSON", "<html>404</html>", {}},
        {"element round wins over the asked one",
         R"([{"text":"a","second":"10","round":"4"},{"text":"b","second":"0","round":"3"}])",
         {{L"a", 4, 10}, {L"b", 3, 0}}},
        {"rounds the overlay does not hold are left out",
         R"([{"text":"a","second":"1","round":"2"},{"text":"b","second":"1","round":"5"}])", {}},
        {"missing or null text is empty",
         R"([{"second":"5","round":"3"},{"text":null,"second":"6","round":"3"}])",
         {{L"", 3, 5}, {L"", 3, 6}}},
        {"numbers as JSON numbers", R"([{"text":"n","second":42,"round":4}])", {{L"n", 4, 42}}},
        {"non-numeric strings read as atoi does", R"([{"text":"z","second":"x","round":"3y"}])",
         {{L"z", 3, 0}}},

        {"elements that are not objects are skipped", R"([1,"s",null,[],{"text":"k","second":"1","round":"3"}])",
         {{L"k", 3, 1}}},
        {"UTF-8 text arrives as UTF-16", "[{\"text\":\"\xE5\xA5\xBD\xF0\x9F\x98\x80\",\"second\":\"1\",\"round\":\"3\"}]",
         {{L"好\U0001F600", 3, 1}}},
        {"a line break and other controls show as blanks",
         R"([{"text":"a\r\nb\tc\u0000d\u2028e\u0085f","second":"1","round":"3"}])", {{L"a  b c d e f", 3, 1}}},
    };
    // ASSERT_EQ on the size ends the whole test on a mismatch, before expected could be indexed
    // past its end.
    for (const ReplyCase& c : cases) {
        std::vector<FetchedComment> got = ReadCommentsReply(c.reply, 3);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.expected[i].text) << c.name;
            EXPECT_EQ(got[i].round, c.expected[i].round) << c.name;
            EXPECT_EQ(got[i].second, c.expected[i].second) << c.name;
        }
    }
}

// Only an object root with string members is read. Unknown members such as UserManualUrl are
// ignored, and a missing member reads empty.
TEST(RemoteSettingsReply, MissingOrMistypedMembersReadEmpty) {
    RemoteSettings s = ReadRemoteSettings(
        R"({"RecPageUrl":"http://h/page.html","SubmitUrl":"http://h/submit","UserManualUrl":"x"})");
    EXPECT_EQ(s.recPageUrl, L"http://h/page.html");
    EXPECT_EQ(s.submitUrl, L"http://h/submit");

    s = ReadRemoteSettings(R"({"RecPageUrl":"http://h/p"})");
    EXPECT_EQ(s.recPageUrl, L"http://h/p");
    EXPECT_EQ(s.submitUrl, L"");

    // An empty body, an array root, a non-string member and text that is not JSON all leave both
    // fields empty.
    for (const char* reply : {"", "[]", "[{\"SubmitUrl\":\"u\"}]", "{\"SubmitUrl\":{}}", "nonsense"}) {
        s = ReadRemoteSettings(reply);
        EXPECT_EQ(s.recPageUrl, L"") << reply;
        EXPECT_EQ(s.submitUrl, L"") << reply;
    }
}

TEST(RemoteSettingsReply, OnlyAWebAddressReachesTheShell) {
    struct Case {
        const char* submit;
        const wchar_t* kept;
    } cases[] = {
        {"http://h/submit", L"http://h/submit"},
        {"HTTPS://h/submit", L"HTTPS://h/submit"},
        {"file:///C:/Windows/System32/calc.exe", L""},
        {"C:\\Windows\\System32\\calc.exe", L""},
        {"calc.exe", L""},
        {"javascript:alert(1)", L""},
        {"mailto:a@b", L""},
        {"\\\\host\\share\\x.exe", L""},
        {"httpx://h/", L""},
    };
    // Only the http and https schemes, in any letter case, survive in submitUrl. Other schemes,
    // local or UNC paths, bare file names and look-alike schemes such as httpx all read as empty.
    for (const Case& c : cases) {
        std::string reply = std::string(R"({"RecPageUrl":"http://h/p","SubmitUrl":")") + c.submit + "\"}";
        EXPECT_EQ(ReadRemoteSettings(reply).submitUrl, c.kept) << c.submit;
    }
}

TEST(CommentsReply, AFloodKeepsAFewThousandPerRoundAndLongTextIsCut) {
    std::string reply = "[";
    // Each pass adds one round-3 and one round-4 comment, and one more round-3 comment closes the
    // array. A result of 2 * kMaxCommentsPerRound shows each round is capped on its own.
    for (size_t i = 0; i < kMaxCommentsPerRound + 50; ++i)
        reply += R"({"text":"x","second":"1","round":"3"},{"text":"y","second":"1","round":"4"},)";
    reply += R"({"text":"z","second":"1","round":"3"}])";
    std::vector<FetchedComment> got = ReadCommentsReply(reply, 3);
    EXPECT_EQ(got.size(), 2 * kMaxCommentsPerRound);

    struct Case {
        std::wstring text, shown;
    } cases[] = {
        {std::wstring(100, L'a'), std::wstring(72, L'a')},
        {std::wstring(50, L'中'), std::wstring(36, L'中')},
        {L"a" + std::wstring(40, L'中'), L"a" + std::wstring(35, L'中')},
        // A character beyond the BMP is never cut in half.
        {std::wstring(70, L'a') + L"\U0001F600\U0001F600", std::wstring(70, L'a') + L"\U0001F600"},
        {std::wstring(71, L'a') + L"\U0001F600", std::wstring(71, L'a')},
    };
    // Text is cut by width with a limit of 72, where a plain letter counts 1 and a wide character
    // or one beyond the BMP counts 2. For example, 'a' plus 35 wide characters is 71, and a 36th
    // would make 73.
    for (const Case& c : cases) EXPECT_EQ(CommentDisplayText(c.text), c.shown) << c.text.size();
}

TEST(ReconnectBackoff, PausesGrowToAMinuteAndThenGiveUp) {
    struct Step {
        DWORD pauseMs;   // the pause after this failure
        bool exhausted;  // a post failing now is given up
    } steps[] = {{2000, false}, {4000, false}, {8000, false}, {16000, false},
                 {32000, false}, {60000, false}, {60000, true}, {60000, true}};
    ReconnectBackoff backoff;
    // Near the tick counter's wrap: the pauses must hold across it.
    DWORD now = 0xFFFFF000u;
    EXPECT_EQ(backoff.WaitLeft(now), 0u);
    // Pauses start at 2 s, double on each failure and cap at 60 s. From the seventh failure on,
    // Exhausted is true, and WaitLeft reads 1 a millisecond before the pause ends and 0 at its
    // end.
    for (const Step& step : steps) {
        backoff.Failed(now);
        EXPECT_EQ(backoff.WaitLeft(now), step.pauseMs) << backoff.Failures();
        EXPECT_EQ(backoff.WaitLeft(now + step.pauseMs - 1), 1u) << backoff.Failures();
        EXPECT_EQ(backoff.WaitLeft(now + step.pauseMs), 0u) << backoff.Failures();
        EXPECT_EQ(backoff.Exhausted(), step.exhausted) << backoff.Failures();
        now += step.pauseMs;
    }
    // Succeeded clears the whole streak: no wait remains, Exhausted is false, and the pause after
    // the next failure is back to 2000 ms.
    backoff.Succeeded();
    EXPECT_EQ(backoff.WaitLeft(now), 0u);
    EXPECT_FALSE(backoff.Exhausted());
    backoff.Failed(now);
    EXPECT_EQ(backoff.WaitLeft(now), 2000u) << "a new streak starts short";
}

}  // namespace
