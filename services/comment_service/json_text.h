// The JSON the service answers with. The player reads every member as a
// string, numbers included.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "services/comment_service/comment_store.h"

namespace sunvale::service {

// A JSON string literal of UTF-8 text, quotes included.
std::string JsonString(const std::string& utf8);

// [{"text": …, "second": "…", "round": "…"}, …] in the order given.
std::string CommentsJson(const std::vector<StoredComment>& comments);

// One object of string members, in the order given.
std::string StringObjectJson(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace sunvale::service
