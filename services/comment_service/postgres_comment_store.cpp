/*
 * Implements CommentStore on PostgreSQL through a small pool of libpq connections. The constructor
 * opens the first connection, migrates the schema under an advisory lock and prepares the named
 * statements, which every later connection also prepares. Each public method hands a lambda to
 * WithConnection, which borrows a connection, runs the lambda and returns the connection to the
 * pool. A broken connection is dropped together with the idle ones, and the work is retried once
 * when that is allowed. Add runs as one transaction: per-address lock, ban check, rate count, then
 * insert. Triggers keep round_versions moving for RoundVersion.
 */
#include "services/comment_service/postgres_comment_store.h"

#include <libpq-fe.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace sunvale::service {

namespace {

// Held while the schema is checked or changed, so that services starting
// together on a new database do not create it twice.
const char kMigrationLock[] = "SELECT pg_advisory_xact_lock(7305218461)";

// The schema's steps, in order; a database at version N has had steps 1..N.
const char* const kMigrations[] = {
    "CREATE TABLE comments ("
    " id bigserial PRIMARY KEY,"
    " md5 text NOT NULL,"
    " round integer NOT NULL,"
    " second integer NOT NULL,"
    " text text NOT NULL,"
    " posted_at bigint NOT NULL,"
    " address text NOT NULL DEFAULT '');"
    "CREATE INDEX comments_by_record_round ON comments (md5, round, id);"
    "CREATE INDEX comments_by_address ON comments (address, posted_at);"
    "CREATE TABLE bans (kind text NOT NULL, value text NOT NULL, PRIMARY KEY (kind, value));"
    // Each round's version, moved by the database itself on every change to
    // its comments, by any client: what lets a process reuse a reply it
    // built without ever answering from a stale one.
    "CREATE TABLE round_versions (md5 text NOT NULL, round integer NOT NULL, version bigint NOT NULL,"
    " PRIMARY KEY (md5, round));"
    "CREATE FUNCTION bump_round_versions() RETURNS trigger LANGUAGE plpgsql AS $$"
    " BEGIN"
    "  INSERT INTO round_versions (md5, round, version)"
    "   SELECT DISTINCT md5, round, 1 FROM changed_rows"
    "   ON CONFLICT (md5, round) DO UPDATE SET version = round_versions.version + 1;"
    "  RETURN NULL;"
    " END $$;"
    "CREATE TRIGGER comments_inserted AFTER INSERT ON comments REFERENCING NEW TABLE AS changed_rows"
    " FOR EACH STATEMENT EXECUTE FUNCTION bump_round_versions();"
    "CREATE TRIGGER comments_deleted AFTER DELETE ON comments REFERENCING OLD TABLE AS changed_rows"
    " FOR EACH STATEMENT EXECUTE FUNCTION bump_round_versions();"
    "CREATE TRIGGER comments_updated_from AFTER UPDATE ON comments REFERENCING OLD TABLE AS changed_rows"
    " FOR EACH STATEMENT EXECUTE FUNCTION bump_round_versions();"
    "CREATE TRIGGER comments_updated_to AFTER UPDATE ON comments REFERENCING NEW TABLE AS changed_rows"
    " FOR EACH STATEMENT EXECUTE FUNCTION bump_round_versions();",
};

// Named statements prepared on every connection; the database's clock gives
// the time of posting, so services on machines whose clocks differ still
// count one minute alike.
const struct {
    // The name each statement is prepared under and that Run passes to PQexecPrepared. Run's error
    // messages are prefixed with it.
    const char* name;
    // Run's params fill $1, $2 and so on in order. "newest" takes the last $3 ids in descending
    // order and then re-sorts them oldest first. "recent" counts posts from the last 60 seconds by
    // the database clock.
    const char* sql;
} kStatements[] = {
    {"ban_lock", "SELECT pg_advisory_xact_lock(hashtext($1))"},
    {"insert",
     "INSERT INTO comments (md5, round, second, text, posted_at, address)"
     " VALUES ($1, $2, $3, $4, extract(epoch FROM now())::bigint, $5)"},
    {"recent", "SELECT count(*) FROM comments WHERE address = $1"
               " AND posted_at > extract(epoch FROM now())::bigint - 60"},
    {"newest",
     "SELECT text, second, round FROM (SELECT id, text, second, round FROM comments"
     " WHERE md5 = $1 AND round = $2 ORDER BY id DESC LIMIT $3) AS newest ORDER BY id"},
    {"moderated",
     "SELECT id, text, second, round, posted_at, address FROM comments"
     " WHERE md5 = $1 AND round = $2 ORDER BY id"},
    {"remove", "DELETE FROM comments WHERE id = $1"},
    {"bans", "SELECT kind, value FROM bans ORDER BY kind, value"},
    {"add_ban", "INSERT INTO bans (kind, value) VALUES ($1, $2) ON CONFLICT DO NOTHING"},
    {"remove_ban", "DELETE FROM bans WHERE kind = $1 AND value = $2"},
    {"check", "SELECT 1"},
    {"round_version", "SELECT version FROM round_versions WHERE md5 = $1 AND round = $2"},
};

// A connection found broken before the work sent anything that changes data
// (the database restarted, or dropped its clients): the work may be tried
// again on a new connection whatever it is.
class BrokenBeforeWork : public StoreError {
public:
    using StoreError::StoreError;
};

// Owns one PGresult and clears it on destruction. Copying is deleted so that the same result is
// never cleared twice.
class Result {
public:
    explicit Result(PGresult* result) : result_(result) {}
    ~Result() { PQclear(result_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    int Rows() const { return PQntuples(result_); }
    // Takes the length from PQgetlength rather than stopping at the first NUL.
    std::string Text(int row, int column) const {
        return std::string(PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column)));
    }
    // atoll yields 0 for NULL, which libpq returns as an empty string, and for any non-numeric
    // text.
    long long Int(int row, int column) const { return std::atoll(PQgetvalue(result_, row, column)); }
    // PQcmdTuples gives the affected row count as text, or an empty string for commands that
    // report none, which reads as 0.
    long long Changed() const { return std::atoll(PQcmdTuples(result_)); }

private:
    PGresult* result_;
};

// A null connection means PQconnectdb could not even allocate one. The trailing newline and spaces
// that libpq appends are trimmed so the message fits on one log line.
std::string ConnectionError(PGconn* connection) {
    std::string message = connection ? PQerrorMessage(connection) : "out of memory";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

// Runs fixed SQL without parameters. The result is wrapped before the status check so it is
// cleared even when this throws. Tuples are accepted too, so SELECT statements such as the
// migration lock pass.
void Exec(PGconn* connection, const std::string& sql) {
    PGresult* raw = PQexec(connection, sql.c_str());
    Result result(raw);
    ExecStatusType status = PQresultStatus(raw);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw StoreError(PQresultErrorMessage(raw));
}

// Sends every parameter as text. The pointers in values stay valid because params outlives the
// call. Null lengths and formats with result format 0 mean text in and text out.
std::unique_ptr<Result> Run(PGconn* connection, const char* statement, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    for (const std::string& param : params) values.push_back(param.c_str());
    PGresult* raw = PQexecPrepared(connection, statement, static_cast<int>(values.size()), values.data(),
                                   nullptr, nullptr, 0);
    auto result = std::make_unique<Result>(raw);
    ExecStatusType status = PQresultStatus(raw);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw StoreError(std::string(statement) + ": " + PQresultErrorMessage(raw));
    return result;
}

// Rows whose kind is neither "address" nor "pattern" are skipped.
std::vector<Ban> ReadBans(PGconn* connection) {
    auto result = Run(connection, "bans", {});
    std::vector<Ban> bans;
    for (int row = 0; row < result->Rows(); ++row) {
        std::optional<BanKind> kind = BanKindFromName(result->Text(row, 0));
        if (kind) bans.push_back(Ban{*kind, result->Text(row, 1)});
    }
    return bans;
}

// Invariant, kept under mutex_: open_ counts every connection that exists or is being opened,
// whether idle or borrowed, and never exceeds capacity_.
class PostgresStore : public CommentStore {
public:
    // Capacity is at least 1. Only this first connection runs the migration. If the migration or
    // preparing fails, the connection is finished before rethrowing. open_ starts at 1 to count
    // it.
    PostgresStore(const std::string& uri, int connections)
        : uri_(uri), capacity_(connections < 1 ? 1 : connections) {
        PGconn* first = Connect();
        try {
            Migrate(first);
            Prepare(first);
        } catch (...) {
            PQfinish(first);
            throw;
        }
        idle_.push_back(first);
        open_ = 1;
    }

    // Finishes only the connections currently in idle_.
    ~PostgresStore() override {
        for (PGconn* connection : idle_) PQfinish(connection);
    }

    // Not repeatable, because the insert must not run twice. Only a failed BEGIN on a dead
    // connection becomes BrokenBeforeWork, which still permits one retry.
    PostOutcome Add(const PostedComment& comment, const std::string& address,
                    int postsPerMinute) override {
        return WithConnection(false, [&](PGconn* connection) {
            try {
                Exec(connection, "BEGIN");
            } catch (const StoreError& e) {
                // BEGIN failing while the connection is down means nothing that changes data was
                // sent.
                if (PQstatus(connection) != CONNECTION_OK) throw BrokenBeforeWork(e.what());
                throw;
            }
            try {
                // One post at a time per address, across every process: the
                // count below then sees every post that came before.
                if (postsPerMinute > 0) Run(connection, "ban_lock", {address});
                PostOutcome outcome = PostOutcome::Stored;
                // Bans are checked first, so a banned poster gets Banned even when over the limit.
                if (IsBanned(ReadBans(connection), address, comment.text)) {
                    outcome = PostOutcome::Banned;
                } else if (postsPerMinute > 0 &&
                           Run(connection, "recent", {address})->Int(0, 0) >= postsPerMinute) {
                    outcome = PostOutcome::TooMany;
                } else {
                    Run(connection, "insert",
                        {comment.md5, std::to_string(comment.round), std::to_string(comment.second),
                         comment.text, address});
                }
                // Even when nothing was written, the transaction must end to release the advisory
                // lock.
                Exec(connection, outcome == PostOutcome::Stored ? "COMMIT" : "ROLLBACK");
                return outcome;
            } catch (...) {
                // The rollback result is ignored so the original error propagates, and the
                // connection never goes back to the pool inside an open transaction.
                PGresult* ignored = PQexec(connection, "ROLLBACK");
                PQclear(ignored);
                throw;
            }
        });
    }

    // Returns at most `limit` comments, the newest ones, ordered oldest first.
    std::vector<StoredComment> Newest(const std::string& md5, int round, int limit) override {
        return WithConnection(true, [&](PGconn* connection) {
            auto result = Run(connection, "newest", {md5, std::to_string(round), std::to_string(limit)});
            std::vector<StoredComment> comments;
            comments.reserve(static_cast<size_t>(result->Rows()));
            for (int row = 0; row < result->Rows(); ++row)
                comments.push_back(StoredComment{result->Text(row, 0), static_cast<int>(result->Int(row, 1)),
                                                 static_cast<int>(result->Int(row, 2))});
            return comments;
        });
    }

    // "0" when the round has no row, meaning its comments never changed. The trigger starts rows
    // at 1, so "0" cannot be confused with a real version.
    std::string RoundVersion(const std::string& md5, int round) override {
        return WithConnection(true, [&](PGconn* connection) {
            auto result = Run(connection, "round_version", {md5, std::to_string(round)});
            return result->Rows() ? result->Text(0, 0) : std::string("0");
        });
    }

    // Every comment of the round in id order, with the id, posting time and address that
    // moderators need.
    std::vector<ModeratedComment> Moderated(const std::string& md5, int round) override {
        return WithConnection(true, [&](PGconn* connection) {
            auto result = Run(connection, "moderated", {md5, std::to_string(round)});
            std::vector<ModeratedComment> comments;
            for (int row = 0; row < result->Rows(); ++row)
                comments.push_back(ModeratedComment{result->Int(row, 0), result->Text(row, 1),
                                                    static_cast<int>(result->Int(row, 2)),
                                                    static_cast<int>(result->Int(row, 3)), result->Int(row, 4),
                                                    result->Text(row, 5)});
            return comments;
        });
    }

    // True when a row was deleted. A repeated delete of the same id changes nothing further.
    bool Remove(long long id) override {
        return WithConnection(true, [&](PGconn* connection) {
            return Run(connection, "remove", {std::to_string(id)})->Changed() > 0;
        });
    }

    std::vector<Ban> Bans() override {
        return WithConnection(true, [&](PGconn* connection) { return ReadBans(connection); });
    }

    // ON CONFLICT DO NOTHING makes an existing ban report false rather than fail.
    bool AddBan(const Ban& ban) override {
        return WithConnection(true, [&](PGconn* connection) {
            return Run(connection, "add_ban", {BanKindName(ban.kind), ban.value})->Changed() > 0;
        });
    }

    bool RemoveBan(const Ban& ban) override {
        return WithConnection(true, [&](PGconn* connection) {
            return Run(connection, "remove_ban", {BanKindName(ban.kind), ban.value})->Changed() > 0;
        });
    }

    // A round trip through the pool. It throws StoreError when the database cannot be reached,
    // even after the retry.
    void Check() override {
        WithConnection(true, [&](PGconn* connection) { return Run(connection, "check", {})->Rows(); });
    }

private:
    // Blocks until connected or failed. Setting the client encoding to UTF8 makes comment text go
    // in and come out as UTF-8.
    PGconn* Connect() {
        PGconn* connection = PQconnectdb(uri_.c_str());
        if (!connection || PQstatus(connection) != CONNECTION_OK) {
            std::string message = ConnectionError(connection);
            PQfinish(connection);
            throw StoreError("cannot connect to PostgreSQL: " + message);
        }
        PQsetClientEncoding(connection, "UTF8");
        // The server's notices ("already exists, skipping") are no news to an operator.
        PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
        return connection;
    }

    // Prepared statements belong to one session, so every new connection must prepare the whole
    // table before use.
    static void Prepare(PGconn* connection) {
        for (const auto& statement : kStatements) {
            PGresult* raw = PQprepare(connection, statement.name, statement.sql, 0, nullptr);
            Result result(raw);
            if (PQresultStatus(raw) != PGRES_COMMAND_OK)
                throw StoreError(std::string("prepare ") + statement.name + ": " + ConnectionError(connection));
        }
    }

    // Reading the version, applying steps and recording the result happen in one transaction under
    // the advisory lock. For example, a database at 0 with one known step runs kMigrations[0] and
    // records 1. At 1 it runs nothing. Above 1 it is refused.
    static void Migrate(PGconn* connection) {
        Exec(connection, "BEGIN");
        try {
            Exec(connection, kMigrationLock);
            // On a fresh database the table is empty, and coalesce turns max into 0.
            Exec(connection, "CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)");
            PGresult* raw = PQexec(connection, "SELECT coalesce(max(version), 0) FROM schema_version");
            Result result(raw);
            if (PQresultStatus(raw) != PGRES_TUPLES_OK) throw StoreError(ConnectionError(connection));
            long long version = result.Int(0, 0);
            const long long known = sizeof kMigrations / sizeof kMigrations[0];
            if (version > known)
                throw StoreError("the database has schema version " + std::to_string(version) +
                                 ", newer than this service's " + std::to_string(known));
            // The step index equals the current version, so a database at N runs entries N up to
            // known minus 1.
            for (long long step = version; step < known; ++step) Exec(connection, kMigrations[step]);
            if (version < known) {
                // Delete then insert keeps exactly one version row.
                Exec(connection, "DELETE FROM schema_version");
                Exec(connection, "INSERT INTO schema_version (version) VALUES (" + std::to_string(known) + ")");
            }
            Exec(connection, "COMMIT");
        } catch (...) {
            PGresult* ignored = PQexec(connection, "ROLLBACK");
            PQclear(ignored);
            throw;
        }
    }

    // Waits until an idle connection exists or capacity allows a new one. The most recently
    // returned connection is reused first. A slot is reserved with ++open_ before unlocking, so
    // borrowers connecting concurrently outside the lock cannot exceed capacity. A failed connect
    // or prepare releases that slot through Forget.
    PGconn* Borrow() {
        std::unique_lock<std::mutex> lock(mutex_);
        returned_.wait(lock, [this] { return !idle_.empty() || open_ < capacity_; });
        if (!idle_.empty()) {
            PGconn* connection = idle_.back();
            idle_.pop_back();
            return connection;
        }
        ++open_;
        lock.unlock();
        try {
            PGconn* connection = Connect();
            Prepare(connection);
            return connection;
        } catch (...) {
            Forget();
            throw;
        }
    }

    // One returned connection can satisfy one waiter.
    void GiveBack(PGconn* connection) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            idle_.push_back(connection);
        }
        returned_.notify_one();
    }

    // Swaps the list out under the lock and finishes the connections outside it, so slow PQfinish
    // calls do not hold up other borrowers. notify_all because several slots may have been freed.
    void DropIdle() {
        std::vector<PGconn*> idle;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            idle.swap(idle_);
            open_ -= static_cast<int>(idle.size());
        }
        for (PGconn* connection : idle) PQfinish(connection);
        returned_.notify_all();
    }

    // Releases the slot of a connection that was closed or never opened.
    void Forget() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --open_;
        }
        returned_.notify_one();
    }

    // Runs `work` on a borrowed connection. A connection that broke (the
    // database restarted, a network cut) is dropped; work that changes
    // nothing or can safely happen twice is tried once more on a new one.
    template <typename F>
    auto WithConnection(bool repeatable, F work) -> decltype(work(nullptr)) {
        // Attempt 0 plus at most one retry, so the work runs at most twice.
        for (int attempt = 0;; ++attempt) {
            PGconn* connection = Borrow();
            try {
                auto outcome = work(connection);
                GiveBack(connection);
                return outcome;
            } catch (const StoreError& e) {
                // An error on a live connection is a query failure rather than a broken link. The
                // connection is reusable, and the error is not retried.
                if (PQstatus(connection) == CONNECTION_OK) {
                    GiveBack(connection);
                    throw;
                }
                PQfinish(connection);
                Forget();
                // The idle ones most likely broke with it: start afresh.
                DropIdle();
                // Work that is not repeatable is retried only when the failure came before
                // anything was changed.
                bool again = repeatable || dynamic_cast<const BrokenBeforeWork*>(&e) != nullptr;
                if (!again || attempt > 0) throw;
            } catch (...) {
                GiveBack(connection);
                throw;
            }
        }
    }

    // capacity_ bounds open_. idle_ and open_ are guarded by mutex_, and returned_ wakes borrowers
    // waiting in Borrow.
    std::string uri_;
    int capacity_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<PGconn*> idle_;
    int open_ = 0;
};

}  // namespace

std::unique_ptr<CommentStore> OpenPostgresStore(const std::string& uri, int connections) {
    return std::make_unique<PostgresStore>(uri, connections);
}

}  // namespace sunvale::service
