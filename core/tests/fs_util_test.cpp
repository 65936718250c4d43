#include "corvane/core/fs_util.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "test_util.h"

namespace corvane::core::fs_util {
namespace {

using core::testing::file_mode;
using core::testing::FileSizeLimit;
using core::testing::read_text;
using core::testing::TempDir;
using core::testing::UmaskGuard;
using core::testing::write_text;

TEST(OsErrorText, DescriptionThenNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(std::error_code(ENOTDIR, std::system_category())),
              "Not a directory (os error 20)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(PathDisplay, ReplacesInvalidUtf8) {
    EXPECT_EQ(path_display(std::filesystem::path("/tmp/a\xFFz/credential.json")),
              "/tmp/a\xEF\xBF\xBDz/credential.json");
}

TEST(ReadFile, BytesOrTheSystemError) {
    TempDir dir;
    write_text(dir / "f", std::string("a\0b", 3));
    auto bytes = read_file(dir / "f");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string("a\0b", 3));

    auto missing = read_file(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);

    auto directory = read_file(dir.path());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().value(), EISDIR);
}

TEST(WriteFileAtomically, ReplacesWholeAndAppliesTheMode) {
    TempDir dir;
    const auto path = dir / "state.json";
    write_text(path, "an older and much longer content");
    ::chmod(path.c_str(), 0666);
    UmaskGuard mask(022);

    ASSERT_TRUE(write_file_atomically(path, "new", 0600, ModeRule::Exact));
    EXPECT_EQ(read_text(path), "new");
    EXPECT_EQ(file_mode(path), 0600U);  // narrowed from 0666

    ASSERT_TRUE(write_file_atomically(path, "newer", 0666));
    EXPECT_EQ(read_text(path), "newer");
    EXPECT_EQ(file_mode(path), 0644U);  // 0666 narrowed by the mask

    {
        UmaskGuard wide_open(0);
        ASSERT_TRUE(write_file_atomically(path, "x", 0600, ModeRule::Exact));
        EXPECT_EQ(file_mode(path), 0600U);
    }
    {
        UmaskGuard strict(0277);  // would even take the owner's write bit away
        ASSERT_TRUE(write_file_atomically(path, "y", 0600, ModeRule::Exact));
        EXPECT_EQ(file_mode(path), 0600U);
    }
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"state.json"}));  // no temporary file left
}

TEST(WriteFileAtomically, FailureLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const auto path = dir / "state.json";
    write_text(path, "old content");
    {
        FileSizeLimit limit(4);  // the write of the temporary file fails part-way
        auto written = write_file_atomically(path, "new content that does not fit", 0600);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().value(), EFBIG);
    }
    EXPECT_EQ(read_text(path), "old content");
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"state.json"}));
}

TEST(WriteFileAtomically, ReportsTheSystemErrorOfTheTarget) {
    TempDir dir;
    auto no_dir = write_file_atomically(dir / "missing" / "f", "x", 0600);
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().value(), ENOENT);

    std::filesystem::create_directory(dir / "taken");
    write_text(dir / "taken" / "inside", "keep");
    auto over_dir = write_file_atomically(dir / "taken", "x", 0600);
    ASSERT_FALSE(over_dir);
    EXPECT_EQ(read_text(dir / "taken" / "inside"), "keep");
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"taken"}));
}

TEST(MakeDirectories, MakesParentsAndAcceptsExisting) {
    TempDir dir;
    UmaskGuard mask(022);
    const auto deep = dir / "a" / "b" / "c";
    ASSERT_TRUE(make_directories(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_EQ(file_mode(dir / "a"), 0755U);
    EXPECT_EQ(file_mode(deep), 0755U);
    EXPECT_TRUE(make_directories(deep));  // already there

    write_text(dir / "file", "x");
    auto below_file = make_directories(dir / "file" / "sub");
    ASSERT_FALSE(below_file);
    EXPECT_EQ(below_file.error().value(), ENOTDIR);
    auto at_file = make_directories(dir / "file");
    ASSERT_FALSE(at_file);
    EXPECT_EQ(at_file.error().value(), EEXIST);
}

TEST(RemoveFile, MissingIsSuccess) {
    TempDir dir;
    write_text(dir / "f", "x");
    EXPECT_TRUE(remove_file(dir / "f"));
    EXPECT_FALSE(std::filesystem::exists(dir / "f"));
    EXPECT_TRUE(remove_file(dir / "f"));

    std::filesystem::create_directory(dir / "d");
    auto directory = remove_file(dir / "d");
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().value(), EISDIR);
}

}  // namespace
}  // namespace corvane::core::fs_util
