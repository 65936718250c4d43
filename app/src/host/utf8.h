// UTF-8 checks shared by the host's units.
#pragma once

#include <string>
#include <string_view>

namespace corvane::app::utf8 {

bool is_valid(std::string_view bytes);

// Every maximal ill-formed subsequence replaced by U+FFFD, as the Unicode standard recommends.
std::string replace_invalid(std::string_view bytes);

}  // namespace corvane::app::utf8
