/*
 * Lets tests read and write the comment store behind a service. The store is either a SQLite file
 * in the test's folder or a fresh PostgreSQL database created on the cluster named by
 * SUNVALE_TEST_POSTGRES. The constructor fixes db_, and Query and Exec open it anew on every call,
 * so no connection stays open between calls.
 */
#include "tests/service/test_database.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace servicetest {

namespace {

// The URI of the cluster's maintenance database with another database's name.
std::string WithDatabase(const std::string& uri, const std::string& name) {
    return uri.substr(0, uri.rfind('/') + 1) + name;
}

std::string PgQuery(const std::string& uri, const std::string& sql, bool* ran) {
    // Also returned when the connection fails, so callers see a failed connection and an empty
    // result alike.
    std::string value = "<none>";
    PGconn* connection = PQconnectdb(uri.c_str());
    if (PQstatus(connection) == CONNECTION_OK) {
        PGresult* result = PQexec(connection, sql.c_str());
        ExecStatusType status = PQresultStatus(result);
        // ran is written only after a successful connection; callers start it at false.
        if (ran) *ran = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (status == PGRES_TUPLES_OK && PQntuples(result) > 0) value = PQgetvalue(result, 0, 0);
        PQclear(result);
    }
    PQfinish(connection);
    return value;
}

}  // namespace

const char* StoreName(Store store) { return store == Store::Sqlite ? "Sqlite" : "Postgres"; }

TestDatabase::TestDatabase(Store store, const std::string& dir) : store_(store) {
    if (store == Store::Sqlite) {
        db_ = dir + "/comments.db";
        return;
    }
    const char* cluster = std::getenv("SUNVALE_TEST_POSTGRES");
    if (!cluster || !*cluster) return;
    // The process id together with this counter makes each name unique across parallel test
    // processes and across databases within one process. The atomic counter gives every
    // construction its own number.
    static std::atomic<int> counter{0};
    std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    bool created = false;
    PgQuery(cluster, "CREATE DATABASE " + name, &created);
    // When CREATE DATABASE fails, db_ stays empty and Available() is false.
    if (created) db_ = WithDatabase(cluster, name);
}

std::string TestDatabase::Query(const std::string& sql) const {
    if (store_ == Store::Postgres) return PgQuery(db_, sql, nullptr);
    sqlite3* db = nullptr;
    std::string value = "<none>";
    // A read-only open, so a missing file is not created. The 5000 ms busy timeout waits out a
    // write lock held by a running service.
    if (sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        if (statement && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

bool TestDatabase::Exec(const std::string& sql) const {
    if (store_ == Store::Postgres) {
        bool ran = false;
        PgQuery(db_, sql, &ran);
        return ran;
    }
    sqlite3* db = nullptr;
    // Unlike Query, this opens the file read-write and creates it when missing, so a test can lay
    // out a database before any service starts.
    bool ran = sqlite3_open(db_.c_str(), &db) == SQLITE_OK;
    if (ran) {
        sqlite3_busy_timeout(db, 5000);
        ran = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return ran;
}

}  // namespace servicetest
