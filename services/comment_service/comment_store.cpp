#include "services/comment_service/comment_store.h"

#include <ctime>

namespace sunvale::service {

namespace {

// Resets a prepared statement whatever way its use ends.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
    ~StatementUse() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* statement_;
};

}  // namespace

CommentStore::CommentStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError("cannot open " + path + ": " + message);
    }
    // Another process (a restarted service, a seeding script) may hold the
    // file for a moment: wait for it rather than failing a request.
    sqlite3_busy_timeout(db_, 5000);
    const char* setup =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS comments ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " md5 TEXT NOT NULL,"
        " round INTEGER NOT NULL,"
        " second INTEGER NOT NULL,"
        " text TEXT NOT NULL,"
        " posted_at INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS comments_by_record_round ON comments (md5, round, id);";
    if (sqlite3_exec(db_, setup, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("set up");
    if (sqlite3_prepare_v2(db_,
                           "INSERT INTO comments (md5, round, second, text, posted_at)"
                           " VALUES (?1, ?2, ?3, ?4, ?5)",
                           -1, &insert_, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_,
                           "SELECT text, second, round FROM comments"
                           " WHERE md5 = ?1 AND round = ?2 ORDER BY id",
                           -1, &select_, nullptr) != SQLITE_OK)
        Fail("prepare");
}

CommentStore::~CommentStore() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
}

void CommentStore::Fail(const char* what) {
    std::string message = std::string(what) + ": " + sqlite3_errmsg(db_);
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    insert_ = select_ = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError(message);
}

void CommentStore::Add(const PostedComment& comment) {
    std::lock_guard<std::mutex> lock(mutex_);
    StatementUse use(insert_);
    sqlite3_bind_text(insert_, 1, comment.md5.data(), static_cast<int>(comment.md5.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int(insert_, 2, comment.round);
    sqlite3_bind_int(insert_, 3, comment.second);
    sqlite3_bind_text(insert_, 4, comment.text.data(), static_cast<int>(comment.text.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert_, 5, static_cast<sqlite3_int64>(std::time(nullptr)));
    if (sqlite3_step(insert_) != SQLITE_DONE)
        throw StoreError(std::string("insert: ") + sqlite3_errmsg(db_));
}

std::vector<StoredComment> CommentStore::List(const std::string& md5, int round) {
    std::lock_guard<std::mutex> lock(mutex_);
    StatementUse use(select_);
    sqlite3_bind_text(select_, 1, md5.data(), static_cast<int>(md5.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(select_, 2, round);
    std::vector<StoredComment> comments;
    int step;
    while ((step = sqlite3_step(select_)) == SQLITE_ROW) {
        StoredComment comment;
        const unsigned char* text = sqlite3_column_text(select_, 0);
        comment.text.assign(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(select_, 0)));
        comment.second = sqlite3_column_int(select_, 1);
        comment.round = sqlite3_column_int(select_, 2);
        comments.push_back(std::move(comment));
    }
    if (step != SQLITE_DONE) throw StoreError(std::string("select: ") + sqlite3_errmsg(db_));
    return comments;
}

}  // namespace sunvale::service
