// Repairing text that must travel as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace corvane::app::utf8 {

// Every maximal ill-formed subsequence replaced by U+FFFD, as the Unicode standard recommends.
std::string replace_invalid(std::string_view bytes);

}  // namespace corvane::app::utf8
