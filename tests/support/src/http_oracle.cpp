/*
 * Parses by copying: the bytes are first made valid UTF-8 and cut into lines, the first line is
 * cut into words that give method and path, and each later line up to the first empty one becomes
 * a header entry split at its colon.
 */
#include "corvane/test_support/http_oracle.h"

#include <cstddef>
#include <vector>

#include "corvane/core/text.h"

namespace corvane::test_support {
namespace {

// All lines of `text`: split at line feeds, a carriage return right before a line feed dropped,
// a last line without a line feed kept as it is unless it is empty.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // Without a line feed the remainder is the last line; "a\r\nb" gives "a" and "b", while
        // "a\n" gives only "a" because the loop stops once nothing is left.
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, lf);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// Every word of `line`, words being maximal runs of code points that are not white space.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    // start holds the byte offset of the current word, npos between words; pos moves by whole code
    // points, so "GET  /x" gives "GET" and "/x".
    for (std::size_t pos = 0; pos < line.size();) {
        const core::text::Decoded decoded = core::text::decode(line, pos);
        const bool white = core::text::is_white_space(decoded.code_point);
        if (white && start != std::string_view::npos) {
            words.push_back(line.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (!white && start == std::string_view::npos) {
            start = pos;
        }
        pos += decoded.length;
    }
    if (start != std::string_view::npos) {
        words.push_back(line.substr(start));
    }
    return words;
}

}  // namespace

ParsedRequest parse_request(std::string_view bytes) {
    const std::string text = core::text::to_valid_utf8_lossy(bytes);
    const std::vector<std::string_view> lines = lines_of(text);
    ParsedRequest request;
    if (lines.empty()) {
        return request;
    }
    const std::vector<std::string_view> words = words_of(lines.front());
    if (!words.empty()) {
        request.method = words[0];
    }
    if (words.size() > 1) {
        // "/a?b=1" becomes "/a"; with no '?' find returns npos and the whole word is kept.
        request.path = words[1].substr(0, words[1].find('?'));
    }
    // The header loop stops at the first empty line, skips lines without a colon, and
    // insert_or_assign lets a repeated name keep its last value.
    for (std::size_t n = 1; n < lines.size() && !lines[n].empty(); ++n) {
        const std::size_t colon = lines[n].find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        request.headers.insert_or_assign(
            core::text::ascii_lower(core::text::trim_white_space(lines[n].substr(0, colon))),
            std::string(core::text::trim_white_space(lines[n].substr(colon + 1))));
    }
    return request;
}

std::optional<std::string> header(const Headers& headers, std::string_view name) {
    const auto found = headers.find(std::string(name));
    return found == headers.end() ? std::nullopt : std::optional<std::string>(found->second);
}

}  // namespace corvane::test_support
