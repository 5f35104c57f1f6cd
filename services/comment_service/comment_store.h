// Where the comments live: one interface, two stores that answer alike byte
// for byte (SQLite in a file for one machine, PostgreSQL for several service
// processes on one database). A store keeps no state of its own between
// calls that another process on the same database could not see.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/comment_service/comment_request.h"
#include "services/comment_service/moderation.h"

namespace sunvale::service {

struct StoredComment {
    std::string text;
    int second = 0;
    int round = 0;
};

// A comment as moderators see it: with what players are never sent.
struct ModeratedComment {
    long long id = 0;
    std::string text;
    int second = 0;
    int round = 0;
    long long postedAt = 0;  // seconds since 1970, UTC
    std::string address;
};

enum class PostOutcome { Stored, Banned, TooMany };

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every call may throw StoreError.
class CommentStore {
public:
    virtual ~CommentStore() = default;

    // Stores the comment unless the ban list refuses its address or text, or
    // its address has had `postsPerMinute` (0: no limit) comments stored in
    // the last minute. The checks and the write are one step: concurrent
    // posts from one address, in any process, cannot slip past the limit.
    virtual PostOutcome Add(const PostedComment& comment, const std::string& address,
                            int postsPerMinute) = 0;
    // The round's newest `limit` comments, oldest first.
    virtual std::vector<StoredComment> Newest(const std::string& md5, int round, int limit) = 0;
    // A token that changes whenever the round's comments may have changed,
    // whoever changed them (this process, another one, a hand-written SQL
    // statement). Read before the comments, a reply built from them may be
    // reused while the token stays the same.
    virtual std::string RoundVersion(const std::string& md5, int round) = 0;
    // All of the round's comments, oldest first.
    virtual std::vector<ModeratedComment> Moderated(const std::string& md5, int round) = 0;
    // False when there was no such comment.
    virtual bool Remove(long long id) = 0;

    virtual std::vector<Ban> Bans() = 0;
    // False when the ban was already (or was not) there.
    virtual bool AddBan(const Ban& ban) = 0;
    virtual bool RemoveBan(const Ban& ban) = 0;

    // Throws when the database cannot be reached.
    virtual void Check() = 0;
};

// Any libpq connection URI ("postgresql://…" or "postgres://…") opens
// PostgreSQL with up to `connections` connections; anything else is a SQLite
// file. The schema is created or brought up to date first.
std::unique_ptr<CommentStore> OpenCommentStore(const std::string& db, int connections);

bool IsPostgresUri(const std::string& db);

}  // namespace sunvale::service
