// Guards that set a process-wide limit for one test and put the old one back when they end. They
// change the whole process: use them only where no other thread of the test writes files.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

namespace corvane::test_support {

// Sets the process's file-creation mask for the guard's life.
class UmaskGuard {
  public:
    explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;
    ~UmaskGuard() { ::umask(previous_); }

  private:
    mode_t previous_;
};

// Limits the size of files this process writes, so that a write fails with EFBIG even as root
// (permission bits do not stop root). SIGXFSZ is ignored meanwhile so that the write reports it.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

  private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

}  // namespace corvane::test_support
