#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/net/comment_service.h"

using namespace sunvale;

namespace {

TEST(CommentRequests, ParametersInOrderJoinedByTwoAmpersands) {
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(PostCommentObject(md5, 3, 75, "Kai:好 a-b"),
              "/recplayer/comment.php?action=postcomment&&md5=" + md5 +
                  "&&round=3&&second=75&&text=Kai%3A%E5%A5%BD+a%2Db");
    EXPECT_EQ(FetchCommentsObject(md5, 12),
              "/recplayer/comment.php?action=getcomments&&md5=" + md5 + "&&round=12");
    EXPECT_STREQ(kSettingsObject, "/recplayer/settings.txt");
}

struct ReplyCase {
    const char* name;
    const char* reply;
    std::vector<FetchedComment> expected;
};

TEST(CommentsReply, ReadsWhatTheServiceSendsAndNothingElse) {
    const ReplyCase cases[] = {
        {"empty body", "", {}},
        {"empty array", "[]", {}},
        {"object root", R"({"text":"x","second":"1","round":"2"})", {}},
        {"not JSON", "<html>404</html>", {}},
        {"element round wins over the asked one",
         R"([{"text":"a","second":"10","round":"4"},{"text":"b","second":"0","round":"3"}])",
         {{"a", 4, 10}, {"b", 3, 0}}},
        {"missing or null text is empty",
         R"([{"second":"5","round":"1"},{"text":null,"second":"6","round":"1"}])",
         {{"", 1, 5}, {"", 1, 6}}},
        {"numbers as JSON numbers", R"([{"text":"n","second":42,"round":7}])", {{"n", 7, 42}}},
        {"non-numeric strings read as atoi does", R"([{"text":"z","second":"x","round":"2y"}])",
         {{"z", 2, 0}}},
        {"missing second and round", R"([{"text":"m"}])", {{"m", 0, 0}}},
        {"elements that are not objects are skipped", R"([1,"s",null,[],{"text":"k","second":"1","round":"1"}])",
         {{"k", 1, 1}}},
        {"UTF-8 text arrives in the ANSI code page", "[{\"text\":\"\xE5\xA5\xBD\",\"second\":\"1\",\"round\":\"0\"}]",
         {{"好", 0, 1}}},
        {"numbers beyond int", R"([{"text":"o","second":1e300,"round":99999999999}])", {{"o", 0, 0}}},
    };
    for (const ReplyCase& c : cases) {
        std::vector<FetchedComment> got = ReadCommentsReply(c.reply);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.expected[i].text) << c.name;
            EXPECT_EQ(got[i].round, c.expected[i].round) << c.name;
            EXPECT_EQ(got[i].second, c.expected[i].second) << c.name;
        }
    }
}

TEST(RemoteSettingsReply, MissingOrMistypedMembersReadEmpty) {
    RemoteSettings s = ReadRemoteSettings(
        R"({"RecPageUrl":"http://h/page.html","SubmitUrl":"http://h/submit","UserManualUrl":"x"})");
    EXPECT_EQ(s.recPageUrl, "http://h/page.html");
    EXPECT_EQ(s.submitUrl, "http://h/submit");

    s = ReadRemoteSettings(R"({"RecPageUrl":"http://h/p"})");
    EXPECT_EQ(s.recPageUrl, "http://h/p");
    EXPECT_EQ(s.submitUrl, "");

    for (const char* reply : {"", "[]", "[{\"SubmitUrl\":\"u\"}]", "{\"SubmitUrl\":{}}", "nonsense"}) {
        s = ReadRemoteSettings(reply);
        EXPECT_EQ(s.recPageUrl, "") << reply;
        EXPECT_EQ(s.submitUrl, "") << reply;
    }
}

}  // namespace
