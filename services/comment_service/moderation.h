// What moderators decide with: the ban list's entries, the rule that applies
// them to a new comment, and the check of the token that admits a moderator.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace sunvale::service {

enum class BanKind { Address, Pattern };

struct Ban {
    BanKind kind = BanKind::Address;
    std::string value;  // a numeric address in its usual form, or a text pattern
};

const char* BanKindName(BanKind kind);  // "address" or "pattern"
std::optional<BanKind> BanKindFromName(const std::string& name);

// The ban `value` of `kind` in the form it is stored and compared in (an
// address rewritten as inet_ntop writes it), or nullopt with `error` set.
std::optional<Ban> MakeBan(BanKind kind, const std::string& value, std::string& error);

// An address ban matches the address exactly; a pattern matches where it
// appears anywhere in the text, letters A-Z compared without case (the same
// in every store, whatever its collation).
bool IsBanned(const std::vector<Ban>& bans, const std::string& address, const std::string& text);

// Compares in time independent of where the first difference lies.
bool SameToken(const std::string& given, const std::string& expected);

}  // namespace sunvale::service
