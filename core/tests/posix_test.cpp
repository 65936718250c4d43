/*
 * Tests cover the POSIX helpers: UniqueFd's single ownership of a descriptor, write_all and
 * send_all loops that push a whole buffer through pipes and sockets, and the text forms of OS
 * errors. Whether a descriptor is open is observed from outside with fcntl. The bulk writes run
 * against a reader thread so that a buffer larger than the kernel's can drain while it is being
 * written.
 */
#include "corvane/core/posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

namespace corvane::core::posix {
namespace {

bool is_open(int fd) {
    // F_GETFD returns -1 for a descriptor that is not open and reads flags without changing them,
    // so this tells open from closed.
    return ::fcntl(fd, F_GETFD) != -1;
}

struct Pipe {
    Pipe() {
        int fds[2];
        // A failed pipe ends the test binary at once, since the fixture has no way to report it.
        if (::pipe(fds) != 0) std::abort();
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
    UniqueFd read_end;
    UniqueFd write_end;
};

// Checks each way ownership ends: moving to a new owner, releasing, and an explicit close.
TEST(UniqueFd, ClosesOnceWhateverWayItsOwnershipEnds) {
    Pipe pipe;
    const int fd = pipe.read_end.get();
    {
        UniqueFd moved(std::move(pipe.read_end));
        EXPECT_FALSE(pipe.read_end.valid());
        EXPECT_EQ(moved.get(), fd);
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));  // closed by the destructor of the new owner

    const int write_fd = pipe.write_end.get();
    const int released = pipe.write_end.release();
    EXPECT_EQ(released, write_fd);
    EXPECT_FALSE(pipe.write_end.valid());
    EXPECT_TRUE(is_open(released));  // released: not closed
    UniqueFd again(released);
    EXPECT_TRUE(again.close());
    EXPECT_FALSE(is_open(released));
    EXPECT_TRUE(again.close());  // holding none is success
}

TEST(UniqueFd, AssignmentClosesTheDescriptorItReplaces) {
    Pipe first;
    Pipe second;
    const int replaced = first.read_end.get();
    // Move assignment closes the descriptor first.read_end held before taking second's.
    first.read_end = std::move(second.read_end);
    EXPECT_FALSE(is_open(replaced));
    EXPECT_TRUE(is_open(first.read_end.get()));
}

TEST(WriteAll, WritesEveryByteOrTheSystemError) {
    Pipe pipe;
    // Larger than a pipe's buffer, so several writes are needed while the reader drains it.
    const std::string bytes(1 << 18, 'x');
    std::string received;
    // The reader owns the read end, so it is closed when the test ends; the thread reads until end
    // of file.
    UniqueFd reader(pipe.read_end.release());
    const int read_fd = reader.get();
    std::thread drain([&received, read_fd] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(read_fd, buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(write_all(pipe.write_end.get(), bytes));
    // Closing the write end makes the reader's read return 0, which ends the drain loop; without
    // it the join would wait forever.
    pipe.write_end.reset();
    drain.join();
    EXPECT_EQ(received.size(), bytes.size());

    // After reset the handle holds no descriptor, and write_all passes on the system's EBADF as
    // its error.
    auto closed = write_all(pipe.write_end.get(), "x");  // no descriptor
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().value(), EBADF);
}

TEST(SendAll, SendsEveryByteThenFailsWithEpipeWhenThePeerHasGone) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    UniqueFd ours(fds[0]);
    UniqueFd peer(fds[1]);
    // Larger than the socket's buffer, so several sends are needed while the peer drains it.
    const std::string bytes(1 << 20, 'y');
    std::string received;
    std::thread drain([&received, fd = peer.get()] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(send_all(ours.get(), bytes));
    ::shutdown(ours.get(), SHUT_WR);
    drain.join();
    EXPECT_EQ(received, bytes);

    // This test binary leaves SIGPIPE at its default: a send without MSG_NOSIGNAL would end it.
    peer.reset();
    // With the peer closed, the send fails and write_all's result carries EPIPE instead of the
    // process ending on the signal.
    auto gone = send_all(ours.get(), "after the peer closed");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().value(), EPIPE);
}

// Both overloads, one for a raw number and one for std::error_code, give the same "text (os error
// N)" wording.
TEST(OsErrorText, OneWordingForEveryNumber) {
    const struct {
        int errnum;
        const char* text;
    } rows[] = {
        {ENOENT, "No such file or directory (os error 2)"},
        {ENOTDIR, "Not a directory (os error 20)"},
        {EACCES, "Permission denied (os error 13)"},
        {EFBIG, "File too large (os error 27)"},
        {EADDRINUSE, "Address already in use (os error 98)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.errnum);
        EXPECT_EQ(os_error_text(row.errnum), row.text);
        EXPECT_EQ(os_error_text(std::error_code(row.errnum, std::system_category())), row.text);
    }
}

TEST(OsErrorMessage, WhatThenTheSystemText) {
    // os_error_message puts the action, a colon and a space before the system text.
    EXPECT_EQ(os_error_message("create sealed dir", EEXIST),
              "create sealed dir: File exists (os error 17)");
    EXPECT_EQ(os_error_message("write a", std::error_code(ENOSPC, std::system_category())),
              "write a: No space left on device (os error 28)");
}

}  // namespace
}  // namespace corvane::core::posix
