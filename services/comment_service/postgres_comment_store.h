// The comments in PostgreSQL, for several service processes on one database:
// each request borrows one of a few connections, and every decision (the post
// limit, the ban list, the time of posting) is taken by the database.
#pragma once
#include <memory>
#include <string>

#include "services/comment_service/comment_store.h"

namespace sunvale::service {

// Connects with the libpq URI and migrates the schema; throws StoreError.
std::unique_ptr<CommentStore> OpenPostgresStore(const std::string& uri, int connections);

}  // namespace sunvale::service
