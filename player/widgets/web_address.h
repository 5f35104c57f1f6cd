// Addresses as a browser handles them: a link resolved against its page, and
// an address made fit to send (escapes the page wrote kept as they are).
#pragma once
#include <string>

namespace sunvale {

// `reference` (an href as written, entities already decoded) resolved against
// the absolute address `base`; dot segments removed, fragment kept. Blanks
// around it and tabs or line breaks inside it are dropped, as browsers do.
std::string ResolveUrl(const std::string& base, const std::string& reference);

// The address with every blank, control byte and byte >= 0x80 as "%XX"
// (upper-case hex); existing escapes stay, a "%" that starts none becomes %25.
// Idempotent, so an address can pass through it any number of times.
std::string EncodeRequestUrl(const std::string& url);

// "%XX" escapes turned back into their bytes; a "+" stays a "+" (in a path
// it is a plus sign).
std::string PercentDecode(const std::string& text);

// The scheme in lower case ("http"), empty when the address has none.
std::string UrlScheme(const std::string& url);

}  // namespace sunvale
