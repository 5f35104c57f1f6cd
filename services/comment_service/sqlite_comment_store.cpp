/*
 * Keeps the comments in one SQLite file through a single connection guarded by one mutex. The
 * constructor opens the file, turns on WAL, runs any pending steps of kMigrations in one
 * transaction, and only then prepares every statement once. Each public method takes the mutex,
 * resets its prepared Statement, binds and steps it. Add wraps the ban check, the per-address
 * count and the insert in one BEGIN IMMEDIATE transaction, so the count and the insert see the
 * same rows. RoundVersion joins SQLite's data_version with a count of this connection's own
 * comment writes, so a caller can tell that something changed.
 */
#include "services/comment_service/sqlite_comment_store.h"

#include <sqlite3.h>

#include <ctime>
#include <mutex>

namespace sunvale::service {

namespace {

// The schema's steps, in order; a file at version N has had steps 1..N. The
// first is the layout files had before versions were recorded, so such a
// file passes it unchanged and goes on from there.
const char* const kMigrations[] = {
    "CREATE TABLE IF NOT EXISTS comments ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " md5 TEXT NOT NULL,"
    " round INTEGER NOT NULL,"
    " second INTEGER NOT NULL,"
    " text TEXT NOT NULL,"
    " posted_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS comments_by_record_round ON comments (md5, round, id);",

    "ALTER TABLE comments ADD COLUMN address TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX comments_by_address ON comments (address, posted_at);"
    "CREATE TABLE bans (kind TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (kind, value));",
};

// Owns one prepared statement and finalizes it on destruction, which is why copying is deleted.
// Reset and Bind return *this, so a call reads as Reset().Bind(1, a).Bind(2, b).Run().
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        // A length of -1 makes SQLite read up to the terminating NUL. Only the first statement of
        // the text is compiled because the tail is ignored, so multi-statement SQL goes through
        // Exec instead.
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
            throw StoreError(std::string("prepare: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Makes the statement ready for a new use, with nothing bound.
    Statement& Reset() {
        // sqlite3_reset rewinds a statement that stopped partway, as the one-row reads do.
        // sqlite3_clear_bindings sets every parameter back to NULL, so no value from an earlier
        // call carries over.
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        return *this;
    }
    Statement& Bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once. The bound string may therefore be
        // a temporary, such as std::string(BanKindName(...)), that is gone before Step runs. The
        // explicit size keeps embedded NUL bytes.
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int index, long long value) {
        sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    // True for a row, false at the end.
    bool Step() {
        // Any other result throws StoreError with the connection's message. This includes
        // SQLITE_BUSY after the busy timeout runs out, as well as constraint and I/O errors.
        int step = sqlite3_step(statement_);
        if (step == SQLITE_ROW) return true;
        if (step == SQLITE_DONE) return false;
        throw StoreError(std::string("step: ") + sqlite3_errmsg(db_));
    }
    // Steps to the end and discards any rows, then resets so the statement is no longer left
    // active.
    void Run() {
        while (Step()) {
        }
        sqlite3_reset(statement_);
    }
    long long Int(int column) { return sqlite3_column_int64(statement_, column); }
    // The column text is fetched before its byte count, so the length describes that text form.
    // The explicit length keeps embedded NUL bytes.
    std::string Text(int column) {
        const unsigned char* text = sqlite3_column_text(statement_, column);
        return std::string(reinterpret_cast<const char*>(text),
                           static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
    }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// Implements CommentStore on one connection. mutex_ serializes every use, because the prepared
// statements and sqlite3_changes are shared by all calls.
class SqliteStore : public CommentStore {
public:
    explicit SqliteStore(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            // A failed open can still hand back a handle that carries the error message; db_ stays
            // null only when allocation failed. The handle is closed in either case before
            // throwing.
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("cannot open " + path + ": " + message);
        }
        // A constructor that throws never runs the destructor, so this block releases the
        // statements prepared so far and the handle itself.
        try {
            // Another process (a restarted service, a seeding script) may hold
            // the file for a moment: wait for it rather than failing a request.
            sqlite3_busy_timeout(db_, 5000);
            // WAL lets readers go on while the one writer commits.
            Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
            Migrate(path);
            // The statements are prepared after Migrate because they name the address column and
            // the bans table. Only the second migration step creates those, so preparing them
            // against an older file would fail.
            begin_ = std::make_unique<Statement>(db_, "BEGIN IMMEDIATE");
            commit_ = std::make_unique<Statement>(db_, "COMMIT");
            rollback_ = std::make_unique<Statement>(db_, "ROLLBACK");
            insert_ = std::make_unique<Statement>(
                db_, "INSERT INTO comments (md5, round, second, text, posted_at, address)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
            recent_ = std::make_unique<Statement>(
                db_, "SELECT count(*) FROM comments WHERE address = ?1 AND posted_at > ?2");
            // The inner query takes the newest `limit` rows by id, and the outer query puts them
            // back in posting order. Example: ids 1 to 5 with limit 2 give 5, 4 inside and 4, 5
            // out.
            newest_ = std::make_unique<Statement>(
                db_, "SELECT text, second, round FROM (SELECT id, text, second, round FROM comments"
                     " WHERE md5 = ?1 AND round = ?2 ORDER BY id DESC LIMIT ?3) ORDER BY id");
            // Returns every row of the round, oldest first, with the id that Remove needs and the
            // address and time that moderation shows.
            moderated_ = std::make_unique<Statement>(
                db_, "SELECT id, text, second, round, posted_at, address FROM comments"
                     " WHERE md5 = ?1 AND round = ?2 ORDER BY id");
            remove_ = std::make_unique<Statement>(db_, "DELETE FROM comments WHERE id = ?1");
            bans_ = std::make_unique<Statement>(db_, "SELECT kind, value FROM bans ORDER BY kind, value");
            // OR IGNORE turns a duplicate (kind, value) into no change, so sqlite3_changes reports
            // 0 and AddBan returns false.
            addBan_ = std::make_unique<Statement>(db_, "INSERT OR IGNORE INTO bans (kind, value) VALUES (?1, ?2)");
            removeBan_ = std::make_unique<Statement>(db_, "DELETE FROM bans WHERE kind = ?1 AND value = ?2");
            check_ = std::make_unique<Statement>(db_, "SELECT 1");
            dataVersion_ = std::make_unique<Statement>(db_, "PRAGMA data_version");
        } catch (...) {
            Release();
            throw;
        }
    }
    ~SqliteStore() override { Release(); }

    // Returns Banned, TooMany or Stored; only Stored writes a row and commits.
    PostOutcome Add(const PostedComment& comment, const std::string& address,
                    int postsPerMinute) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // BEGIN IMMEDIATE takes the write lock before the count is read. Another process therefore
        // cannot insert between the rate check and this insert; it waits up to the busy timeout
        // instead.
        begin_->Reset().Run();
        try {
            PostOutcome outcome = AddInTransaction(comment, address, postsPerMinute);
            (outcome == PostOutcome::Stored ? commit_ : rollback_)->Reset().Run();
            if (outcome == PostOutcome::Stored) ++ownWrites_;
            return outcome;
        } catch (...) {
            // The result of ROLLBACK is ignored so that the original exception is the one
            // rethrown.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    std::vector<StoredComment> Newest(const std::string& md5, int round, int limit) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // limit is bound to LIMIT ?3; in SQLite a negative limit means no upper bound.
        Statement& select = newest_->Reset().Bind(1, md5).Bind(2, round).Bind(3, limit);
        std::vector<StoredComment> comments;
        while (select.Step()) comments.push_back(StoredComment{select.Text(0), static_cast<int>(select.Int(1)),
                                                               static_cast<int>(select.Int(2))});
        return comments;
    }

    std::vector<ModeratedComment> Moderated(const std::string& md5, int round) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement& select = moderated_->Reset().Bind(1, md5).Bind(2, round);
        std::vector<ModeratedComment> comments;
        while (select.Step())
            comments.push_back(ModeratedComment{select.Int(0), select.Text(1), static_cast<int>(select.Int(2)),
                                                static_cast<int>(select.Int(3)), select.Int(4), select.Text(5)});
        return comments;
    }

    // md5 and round are ignored, so any change to the file moves every round's version. Example:
    // data_version 7 after three stored or removed comments here gives "7.3".
    std::string RoundVersion(const std::string&, int) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // data_version moves with every commit of another connection to the
        // file; this connection's own commits are counted here.
        Statement& version = dataVersion_->Reset();
        // data_version returns one row. The reset afterwards stops the statement from staying
        // active between calls.
        version.Step();
        long long external = version.Int(0);
        version.Reset();
        return std::to_string(external) + "." + std::to_string(ownWrites_);
    }

    bool Remove(long long id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        remove_->Reset().Bind(1, id).Run();
        ++ownWrites_;
        // sqlite3_changes counts the rows of this connection's last finished INSERT, UPDATE or
        // DELETE. The mutex keeps any other call from running in between.
        return sqlite3_changes(db_) > 0;
    }

    std::vector<Ban> Bans() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return ReadBans();
    }

    bool AddBan(const Ban& ban) override {
        std::lock_guard<std::mutex> lock(mutex_);
        addBan_->Reset().Bind(1, std::string(BanKindName(ban.kind))).Bind(2, ban.value).Run();
        return sqlite3_changes(db_) > 0;
    }

    bool RemoveBan(const Ban& ban) override {
        std::lock_guard<std::mutex> lock(mutex_);
        removeBan_->Reset().Bind(1, std::string(BanKindName(ban.kind))).Bind(2, ban.value).Run();
        return sqlite3_changes(db_) > 0;
    }

    // Runs a trivial query to prove the connection still answers. Step throws StoreError if it
    // does not.
    void Check() override {
        std::lock_guard<std::mutex> lock(mutex_);
        check_->Reset().Run();
    }

private:
    // Runs inside Add's transaction and lock. The order is bans, then rate, then insert, so a
    // banned post is never counted or stored.
    PostOutcome AddInTransaction(const PostedComment& comment, const std::string& address,
                                 int postsPerMinute) {
        if (IsBanned(ReadBans(), address, comment.text)) return PostOutcome::Banned;
        long long now = static_cast<long long>(std::time(nullptr));
        if (postsPerMinute > 0) {
            // Counts this address's rows with posted_at strictly later than 60 seconds ago.
            // Example: with postsPerMinute 30, 29 recent rows lets the post through as the 30th,
            // and 30 rows gives TooMany.
            Statement& recent = recent_->Reset().Bind(1, address).Bind(2, now - 60);
            recent.Step();
            long long count = recent.Int(0);
            recent.Reset();
            if (count >= postsPerMinute) return PostOutcome::TooMany;
        }
        // posted_at and address are stored so the rate count and moderation can read them later.
        insert_->Reset()
            .Bind(1, comment.md5)
            .Bind(2, comment.round)
            .Bind(3, comment.second)
            .Bind(4, comment.text)
            .Bind(5, now)
            .Bind(6, address)
            .Run();
        return PostOutcome::Stored;
    }

    // A row whose kind BanKindFromName does not recognize is skipped, not treated as an error.
    std::vector<Ban> ReadBans() {
        Statement& select = bans_->Reset();
        std::vector<Ban> bans;
        while (select.Step()) {
            std::optional<BanKind> kind = BanKindFromName(select.Text(0));
            if (kind) bans.push_back(Ban{*kind, select.Text(1)});
        }
        return bans;
    }

    // sqlite3_exec runs every statement in the text, which the multi-statement migration steps
    // need.
    void Exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            throw StoreError(text);
        }
    }

    // The whole upgrade runs in one BEGIN IMMEDIATE transaction, so two openers cannot migrate at
    // once. A failing step rolls back and leaves the file at its previous version.
    void Migrate(const std::string& path) {
        Exec("BEGIN IMMEDIATE");
        try {
            Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            long long version = 0;
            {
                // coalesce turns an empty schema_version into 0, so a new file, or one made before
                // versions were recorded, runs every step. Example: a file at version 1 with two
                // known steps runs only kMigrations[1] and then records 2.
                Statement select(db_, "SELECT coalesce(max(version), 0) FROM schema_version");
                if (select.Step()) version = select.Int(0);
            }
            const long long known = sizeof kMigrations / sizeof kMigrations[0];
            if (version > known)
                throw StoreError(path + " has schema version " + std::to_string(version) +
                                 ", newer than this service's " + std::to_string(known));
            for (long long step = version; step < known; ++step) Exec(kMigrations[step]);
            if (version < known) {
                // The table is kept to one row holding the latest version.
                Exec("DELETE FROM schema_version");
                Exec(("INSERT INTO schema_version (version) VALUES (" + std::to_string(known) + ")").c_str());
            }
            Exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Every statement is finalized before the connection is closed; sqlite3_close refuses a
    // connection that still has unfinalized statements. Resetting a null pointer does nothing,
    // which covers a constructor that failed partway.
    void Release() {
        for (auto* statement : {&begin_, &commit_, &rollback_, &insert_, &recent_, &newest_, &moderated_,
                                &remove_, &bans_, &addBan_, &removeBan_, &check_, &dataVersion_})
            statement->reset();
        sqlite3_close(db_);
        db_ = nullptr;
    }

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statement> begin_, commit_, rollback_, insert_, recent_, newest_, moderated_, remove_,
        bans_, addBan_, removeBan_, check_, dataVersion_;
    // Counts the comments this connection has stored or removed, which data_version does not see.
    long long ownWrites_ = 0;
};

}  // namespace

std::unique_ptr<CommentStore> OpenSqliteStore(const std::string& path) {
    return std::make_unique<SqliteStore>(path);
}

}  // namespace sunvale::service
