// The comment requests as the player sends them: a query whose parameters are
// joined by "&&" ("&" is taken too), the text form-encoded ("+" a blank, "%XX"
// a byte). Everything here is checked before anything is stored.
#pragma once
#include <map>
#include <optional>
#include <string>

namespace sunvale::service {

struct PostedComment {
    std::string md5;  // 32 lower-case hexadecimal digits
    int round = 0;    // 0..9999
    int second = 0;   // 0..3599
    std::string text; // valid UTF-8, 1..256 bytes
};

struct CommentQuery {
    std::string md5;
    int round = 0;
};

// The parameters of a raw query (the part after "?"), values still encoded.
// Empty pieces between separators are skipped; nullopt when a name repeats
// (a request that says two things is refused, not guessed at).
std::optional<std::map<std::string, std::string>> SplitQuery(const std::string& query);

// "+" becomes a blank and "%XX" (either case) the byte XX; nullopt for a "%"
// not followed by two hexadecimal digits.
std::optional<std::string> FormDecode(const std::string& encoded);

bool IsValidUtf8(const std::string& bytes);

constexpr size_t kMaxCommentBytes = 256;

// Each returns the reason a request is refused in `error` and nullopt then.
std::optional<PostedComment> ParsePostComment(const std::map<std::string, std::string>& params,
                                              std::string& error);
std::optional<CommentQuery> ParseGetComments(const std::map<std::string, std::string>& params,
                                             std::string& error);

}  // namespace sunvale::service
