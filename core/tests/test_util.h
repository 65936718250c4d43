// Small helpers for the core tests: the shared scratch directory and file helpers, and guards that
// set process-wide limits for one test.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "corvane/testing/files.h"
#include "corvane/testing/temp_dir.h"

namespace corvane::core::testing {

using test_support::file_mode;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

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

}  // namespace corvane::core::testing
