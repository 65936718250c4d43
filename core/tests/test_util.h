// The shared helpers the core tests use, by their short names: the scratch directory, file helpers,
// and guards that set process-wide limits for one test.
#pragma once

#include "corvane/test_support/files.h"
#include "corvane/test_support/process_limits.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::core::testing {

using test_support::file_mode;
using test_support::FileSizeLimit;
using test_support::read_text;
using test_support::TempDir;
using test_support::UmaskGuard;
using test_support::write_text;

}  // namespace corvane::core::testing
