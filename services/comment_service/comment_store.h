// The comments, kept in one SQLite table (WAL journal) indexed by record and
// round. Every statement is prepared once with bound parameters. One store is
// shared by all request threads: its calls are serialised.
#pragma once
#include <sqlite3.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/comment_service/comment_request.h"

namespace sunvale::service {

struct StoredComment {
    std::string text;
    int second = 0;
    int round = 0;
};

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CommentStore {
public:
    // Opens (creating when absent) the database file; throws StoreError.
    explicit CommentStore(const std::string& path);
    ~CommentStore();
    CommentStore(const CommentStore&) = delete;
    CommentStore& operator=(const CommentStore&) = delete;

    // Throws StoreError when the comment could not be written.
    void Add(const PostedComment& comment);
    // The round's comments, oldest first; throws StoreError.
    std::vector<StoredComment> List(const std::string& md5, int round);

private:
    void Fail(const char* what);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
};

}  // namespace sunvale::service
