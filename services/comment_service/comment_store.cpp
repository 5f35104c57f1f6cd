/*
 * Chooses the comment store from the database string: a PostgreSQL URI opens PostgreSQL, and
 * anything else opens a SQLite file.
 */
#include "services/comment_service/comment_store.h"

#include "services/comment_service/postgres_comment_store.h"
#include "services/comment_service/sqlite_comment_store.h"

namespace sunvale::service {

bool IsPostgresUri(const std::string& db) {
    // compare on a shorter string just reports a mismatch, so a short path such as "db" is not
    // taken for PostgreSQL.
    return db.compare(0, 13, "postgresql://") == 0 || db.compare(0, 11, "postgres://") == 0;
}

std::unique_ptr<CommentStore> OpenCommentStore(const std::string& db, int connections) {
    // The connection count reaches only the PostgreSQL store.
    if (IsPostgresUri(db)) return OpenPostgresStore(db, connections);
    return OpenSqliteStore(db);
}

}  // namespace sunvale::service
