/*
 * Tests build_executor against the real file system. It creates the traces folder under the given
 * home, and its ticks yield nothing. Its sink refuses every record with a fixed message, and a
 * regular file where the folder belongs makes building fail with the OS error text.
 */
#include "corvane/shell/execenv.h"

#include <gtest/gtest.h>

#include "corvane/test_support/files.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::shell::execenv {
namespace {

using corvane::test_support::TempDir;
using corvane::test_support::write_text;

TEST(BuildExecutor, CreatesAnEmptyTracesFolderAndTicksToNothing) {
    TempDir home;
    // The nested parent does not exist yet, so building has to create it along with traces.
    auto executor = build_executor(home.path() / "nested", core::files::posix_file_system());
    ASSERT_TRUE(executor.has_value()) << executor.error();
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "nested" / "traces"));
    EXPECT_TRUE(executor->tick().empty());
    EXPECT_TRUE(executor->tick().empty());
}

TEST(BuildExecutor, SinkRefusesEveryRecordAndWritesNothing) {
    TempDir home;
    auto executor = build_executor(home.path(), core::files::posix_file_system());
    ASSERT_TRUE(executor.has_value());
    const auto put = executor->sink->put("trace record");
    ASSERT_FALSE(put.has_value());
    EXPECT_EQ(put.error(), "DPAPI sealer unavailable off Windows (dev environment)");
    // The length is checked as well, pinning the exact bytes of the message.
    EXPECT_EQ(put.error().size(), 54u);
    EXPECT_TRUE(std::filesystem::is_empty(home.path() / "traces"));
}

TEST(BuildExecutor, FailsWhenTracesCannotBeCreated) {
    TempDir home;
    write_text(home.path() / "traces", "a regular file where the folder belongs");
    const auto executor = build_executor(home.path(), core::files::posix_file_system());
    ASSERT_FALSE(executor.has_value());
    EXPECT_EQ(executor.error(), "create sealed dir: File exists (os error 17)");
}

}  // namespace
}  // namespace corvane::shell::execenv
