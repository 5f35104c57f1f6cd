// The native loopback servers started, reached and stopped from a Windows test.
#include <gtest/gtest.h>

#include "tests/support/service_harness.h"

using namespace testsupport;

namespace {

// The same record digest is used to post the comment and to read it back, so the read finds
// exactly the one comment posted here.
const char kMd5[] = "0123456789abcdef0123456789abcdef";

TEST(HostServerHarness, CommentServiceAnswersThroughWinInetAndKeepsCommentsAcrossRestart) {
    // Arguments reach the Unix program unchanged, whatever the shell and the
    // Windows command line make of quotes, blanks and "$".
    const std::string submitUrl = "http://example.org/s?a='1' \"b\"\\&$HOME";
    HostServer service(HostServer::Kind::CommentService, {"--submit-url", submitUrl});
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(service.PutFile("recplayer/index.html", "<html>records</html>"));

    DWORD status = 0;
    std::string body;
    // Parameters are joined with "&&", and the text is percent-encoded UTF-8 with "+" for a blank:
    // %E4%BD%A0+a must come back as the bytes E4 BD A0, a space, then "a".
    std::string post = std::string("/recplayer/comment.php?action=postcomment&&md5=") + kMd5 +
                       "&&round=2&&second=75&&text=%E4%BD%A0+a";
    ASSERT_TRUE(HttpGet(service.BaseUrl() + post, status, body));
    EXPECT_EQ(200u, status);
    EXPECT_TRUE(service.WaitForRequestLine("GET " + post + " HTTP/1.1", 10000));

    // The port is kept so the restarted server can be checked to answer at the same address, and
    // the posted comment must outlive the restart.
    int port = service.port();
    ASSERT_TRUE(service.Restart());
    EXPECT_EQ(port, service.port());
    ASSERT_TRUE(HttpGet(service.BaseUrl() + "/recplayer/comment.php?action=getcomments&&md5=" +
                            kMd5 + "&&round=2",
                        status, body));
    EXPECT_EQ(200u, status);
    // The second and the round come back as JSON strings, not numbers.
    EXPECT_EQ("[{\"text\":\"\xE4\xBD\xA0 a\",\"second\":\"75\",\"round\":\"2\"}]", body);

    ASSERT_TRUE(HttpGet(service.BaseUrl() + "/recplayer/settings.txt", status, body));
    // In the settings the submit URL is JSON-escaped, so each quote and backslash gains a
    // backslash, which this literal escapes once more.
    EXPECT_NE(std::string::npos,
              body.find("\"SubmitUrl\":\"http://example.org/s?a='1' \\\"b\\\"\\\\&$HOME\""))
        << body;

    ASSERT_TRUE(HttpGet(service.BaseUrl() + "/recplayer/index.html", status, body));
    EXPECT_EQ(200u, status);
    EXPECT_EQ("<html>records</html>", body);

    EXPECT_TRUE(service.Stop());
    // Once stopped, the request fails outright instead of giving a status.
    EXPECT_FALSE(HttpGet(service.BaseUrl() + "/recplayer/settings.txt", status, body));
}

TEST(HostServerHarness, FaultServerAnswersItsFaults) {
    HostServer faults(HostServer::Kind::FaultServer);
    ASSERT_TRUE(faults.Start());
    DWORD status = 0;
    std::string body;
    ASSERT_TRUE(HttpGet(faults.BaseUrl() + "/status/500", status, body));
    EXPECT_EQ(500u, status);
    // The body length must equal the number in the path, here 20000 bytes.
    ASSERT_TRUE(HttpGet(faults.BaseUrl() + "/nolength/20000", status, body));
    EXPECT_EQ(200u, status);
    EXPECT_EQ(20000u, body.size());
    EXPECT_TRUE(faults.Stop());
}

}  // namespace
