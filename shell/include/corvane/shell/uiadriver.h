// The executor's user-interface driver type on this platform. It carries no data and offers no
// operation: the executor is parameterised by it, and nothing drives a user interface yet.
#pragma once

namespace corvane::shell::uiadriver {

struct UiaDriver {};

}  // namespace corvane::shell::uiadriver
