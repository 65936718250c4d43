// A second user for tests of what other users of the machine can do: a child process that has
// become that user runs a step (plants a link, holds a name) while the test goes on as itself.
// Only root can become another user; where that is impossible the test skips.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace corvane::test_support {

// User ids that no account on the machine has: one who plants, and one whose program the plants
// are meant to mislead.
inline constexpr uid_t kOtherUser = 4242;
inline constexpr uid_t kVictim = 4243;

// The launcher that runs a program as `uid` (root only), with the group of the same number and no
// other groups.
inline std::vector<std::string> as_user_launcher(uid_t uid) {
    const std::string id = std::to_string(uid);
    return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
}

enum class AsUser {
    Done,        // the step ran and succeeded
    Failed,      // the step ran and failed
    Impossible,  // this process cannot become another user (not root, or the system forbids it)
};

// Runs `step` (returning whether it succeeded) in a forked child that has become `uid`, with the
// group of the same number and no other groups, and waits for it. The child ends with _exit: the
// step must not return through the test framework. Fork copies only the calling thread: call it
// while no other thread of the test holds a lock the step needs.
template <typename Step>
AsUser run_as_user(uid_t uid, Step step) {
    if (::geteuid() != 0) return AsUser::Impossible;
    const pid_t child = ::fork();
    if (child < 0) return AsUser::Impossible;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        ::_exit(step() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return AsUser::Failed;
    switch (WEXITSTATUS(status)) {
        case 0:
            return AsUser::Done;
        case 2:
            return AsUser::Impossible;
        default:
            return AsUser::Failed;
    }
}

}  // namespace corvane::test_support
