#include "corvane/shell/http.h"

#include <array>
#include <nlohmann/json.hpp>
#include <vector>

namespace corvane::shell::web {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Decodes the code point at `pos` of valid UTF-8 `text`; returns its length in bytes.
std::size_t decode_valid(std::string_view text, std::size_t pos, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    char32_t cp = b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length && pos + k < text.size(); ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
    }
    out = cp;
    return length;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Splits at line feeds; a carriage return right before a line feed is not part of the line; a
// trailing remainder forms a last line when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = lf + 1;
    }
    return lines;
}

// The first two words of `line`, words being runs of anything but Unicode white space.
std::array<std::string_view, 2> first_two_words(std::string_view line) {
    std::array<std::string_view, 2> words{};
    std::size_t found = 0;
    std::size_t pos = 0;
    std::size_t word_start = std::string_view::npos;
    while (pos <= line.size() && found < words.size()) {
        char32_t cp = 0;
        const std::size_t length = pos < line.size() ? decode_valid(line, pos, cp) : 0;
        const bool at_space = pos == line.size() || is_unicode_space(cp);
        if (at_space && word_start != std::string_view::npos) {
            words[found++] = line.substr(word_start, pos - word_start);
            word_start = std::string_view::npos;
        } else if (!at_space && word_start == std::string_view::npos) {
            word_start = pos;
        }
        if (pos == line.size()) {
            break;
        }
        pos += length;
    }
    return words;
}

bool is_loopback_host(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

bool is_own_origin(std::string_view origin, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    for (std::string_view base : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (origin.size() == base.size() + suffix.size() && origin.starts_with(base) &&
            origin.ends_with(suffix)) {
            return true;
        }
        if (port == 80 && origin == base) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0) low = 0xA0;
            if (b0 == 0xED) high = 0x9F;  // no UTF-16 surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0) low = 0x90;
            if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        }
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        // Accept the longest valid prefix; an incomplete sequence becomes one U+FFFD and decoding
        // resumes at the first byte that does not fit.
        std::size_t k = 1;
        while (k < length && i + k < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            const bool ok = k == 1 ? (b >= low && b <= high) : is_continuation(b);
            if (!ok) {
                break;
            }
            ++k;
        }
        if (k == length) {
            out.append(bytes.substr(i, length));
        } else {
            out += kReplacement;
        }
        i += k;
    }
    return out;
}

bool is_unicode_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        char32_t cp = 0;
        const std::size_t length = decode_valid(text, start, cp);
        if (!is_unicode_space(cp)) {
            break;
        }
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t lead = end - 1;
        while (lead > start && is_continuation(static_cast<unsigned char>(text[lead]))) {
            --lead;
        }
        char32_t cp = 0;
        decode_valid(text, lead, cp);
        if (!is_unicode_space(cp)) {
            break;
        }
        end = lead;
    }
    return text.substr(start, end - start);
}

Request parse_request(std::string_view bytes) {
    const std::string text = decode_utf8_lossy(bytes);
    const std::vector<std::string_view> lines = split_lines(text);
    Request request;
    if (lines.empty()) {
        return request;
    }
    const auto [method, target] = first_two_words(lines.front());
    request.method = method;
    request.path = target.substr(0, target.find('?'));
    for (std::size_t n = 1; n < lines.size() && !lines[n].empty(); ++n) {
        const std::string_view line = lines[n];
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        request.headers.insert_or_assign(ascii_lower(trim_unicode_space(line.substr(0, colon))),
                                         std::string(trim_unicode_space(line.substr(colon + 1))));
    }
    return request;
}

std::string_view host_of(std::string_view value) {
    std::string_view rest = value;
    if (const std::size_t scheme = rest.rfind("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
    }
    rest = rest.substr(0, rest.find('/'));
    if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        rest = rest.substr(0, colon);
    }
    auto is_bracket = [](char c) { return c == '[' || c == ']'; };
    while (!rest.empty() && is_bracket(rest.front())) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && is_bracket(rest.back())) {
        rest.remove_suffix(1);
    }
    return rest;
}

bool post_allowed(const Headers& headers, std::uint16_t bound_port) {
    const auto host = headers.find("host");
    if (host == headers.end() || !is_loopback_host(host_of(host->second))) {
        return false;
    }
    const auto origin = headers.find("origin");
    return origin == headers.end() || is_own_origin(origin->second, bound_port);
}

std::string_view content_type_text(ContentType type) {
    switch (type) {
        case ContentType::Json:
            return "application/json";
        case ContentType::Html:
            return "text/html; charset=utf-8";
    }
    return "application/json";
}

std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 200:
            return "OK";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        default:
            return "Error";
    }
}

std::string compose_reply(const Reply& reply) {
    std::string text = "HTTP/1.1 ";
    text += std::to_string(reply.status);
    text += ' ';
    text += reason_phrase(reply.status);
    text += "\r\nContent-Type: ";
    text += content_type_text(reply.content_type);
    text += "\r\nContent-Length: ";
    text += std::to_string(reply.body.size());
    text += "\r\nConnection: close\r\n\r\n";
    text += reply.body;
    return text;
}

Reply forbidden_reply() {
    return {403, ContentType::Json, R"({"error":"forbidden_origin"})"};
}

Reply not_found_reply() {
    return {404, ContentType::Json, R"({"error":"not_found"})"};
}

std::string error_body(std::string_view text) {
    const std::string quoted = nlohmann::json(std::string(text))
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return R"({"error":)" + quoted + R"(,"ok":false})";
}

std::string answer(std::string_view bytes, std::uint16_t bound_port, const Router& router) {
    const Request request = parse_request(bytes);
    if (!post_allowed(request.headers, bound_port)) {
        return compose_reply(forbidden_reply());
    }
    return compose_reply(router(request.method, request.path));
}

}  // namespace corvane::shell::web
