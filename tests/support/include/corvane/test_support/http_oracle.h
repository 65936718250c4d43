// A second, independent reading of an HTTP request, written apart from the server's in-place one,
// for tests and the fuzz target to compare the server against: it copies every part and keeps the
// whole header map, where the server only views the two headers it looks at.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane::test_support {

// Header map: lowercased name to trimmed value. A later line with the same name replaces the
// earlier value.
using Headers = std::unordered_map<std::string, std::string>;

struct ParsedRequest {
    std::string method;  // first word of the request line, or empty
    std::string path;    // second word up to its first '?', or empty; never percent-decoded
    Headers headers;
};

// The request from the bytes of one read: invalid UTF-8 replaced by U+FFFD first; lines split at
// line feeds (a carriage return right before one is dropped); the request line split at runs of
// Unicode white space into method and target; header lines up to the first empty line, each split
// at its first colon (lines without one are skipped), the name trimmed and ASCII-lowercased, the
// value trimmed. The body is ignored. Never fails.
ParsedRequest parse_request(std::string_view bytes);

// The value of header `name` (lowercase), or nothing.
std::optional<std::string> header(const Headers& headers, std::string_view name);

}  // namespace corvane::test_support
