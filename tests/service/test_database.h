// The database a test's services share: a SQLite file in the test's folder,
// or a database of its own in the private PostgreSQL cluster the test run
// started (with_postgres.sh gives its address in SUNVALE_TEST_POSTGRES).
#pragma once
#include <string>

namespace servicetest {

enum class Store { Sqlite, Postgres };

const char* StoreName(Store store);

class TestDatabase {
public:
    TestDatabase(Store store, const std::string& dir);
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // False when this run has no PostgreSQL (the test program started by hand).
    bool Available() const { return !db_.empty(); }
    Store store() const { return store_; }
    // The service's --db value.
    const std::string& Db() const { return db_; }
    // The first column of the first row of `sql`, as text; "<none>" when
    // there is no row or the query fails.
    std::string Query(const std::string& sql) const;
    // True when the statement (or statements) ran.
    bool Exec(const std::string& sql) const;

private:
    Store store_;
    std::string db_;
};

}  // namespace servicetest
