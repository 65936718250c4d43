#include "corvane/shell/web/http.h"

#include <array>
#include <nlohmann/json.hpp>
#include <vector>

#include "corvane/core/text.h"

namespace corvane::shell::web {

namespace {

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
        const core::text::Decoded d =
            pos < line.size() ? core::text::decode(line, pos) : core::text::Decoded{};
        const bool at_space = pos == line.size() || core::text::is_white_space(d.code_point);
        if (at_space && word_start != std::string_view::npos) {
            words[found++] = line.substr(word_start, pos - word_start);
            word_start = std::string_view::npos;
        } else if (!at_space && word_start == std::string_view::npos) {
            word_start = pos;
        }
        if (pos == line.size()) {
            break;
        }
        pos += d.length;
    }
    return words;
}

bool is_loopback_host(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

bool is_own_origin(std::string_view origin, std::uint16_t port) {
    // Built in two steps: GCC 12 at -O3 warns falsely (-Wrestrict) on ":" + std::to_string(...).
    std::string suffix = ":";
    suffix += std::to_string(port);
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

Request parse_request(std::string_view bytes) {
    const std::string text = core::text::to_valid_utf8_lossy(bytes);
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
        request.headers.insert_or_assign(ascii_lower(core::text::trim_white_space(line.substr(0, colon))),
                                         std::string(core::text::trim_white_space(line.substr(colon + 1))));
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
