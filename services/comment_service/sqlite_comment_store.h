// The comments in one SQLite file (WAL journal), for a service on one
// machine. One connection behind one lock: SQLite writes one at a time anyway.
#pragma once
#include <memory>
#include <string>

#include "services/comment_service/comment_store.h"

namespace sunvale::service {

// Opens (creating when absent) and migrates the file; throws StoreError.
std::unique_ptr<CommentStore> OpenSqliteStore(const std::string& path);

}  // namespace sunvale::service
