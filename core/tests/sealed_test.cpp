/*
 * Tests check SealedBlobStore::create and put with two sealers: one always fails, and one reverses
 * the bytes so the stored form visibly differs from the input. create makes the directory with
 * private permissions, and put seals a blob and writes it under the SHA-256 hex of the sealed
 * bytes with a ".sealed" suffix. Every failure comes back as a plain string naming the step and
 * the system error.
 */
#include "corvane/core/sealed.h"

#include <gtest/gtest.h>

#include "corvane/core/contract.h"
#include "corvane/test_support/faulty_file_system.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::core::sealed {
namespace {

using test_support::file_mode;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

struct UnavailableSealer {
    Expected<std::string, std::string> seal(std::string_view) const {
        return unexpected(std::string("DPAPI sealer unavailable off Windows (dev environment)"));
    }
};

// Seals by reversing the bytes: enough to tell sealed from plain.
struct ReversingSealer {
    Expected<std::string, std::string> seal(std::string_view blob) const {
        return std::string(blob.rbegin(), blob.rend());
    }
};

static_assert(Sealer<UnavailableSealer> && Sealer<ReversingSealer>);

TEST(SealedBlobStore, CreatesTheDirectoryWithParents) {
    TempDir dir;
    test_support::FaultyFileSystem fs;
    // With the creation mask at 0 nothing would be stripped, so the 0700 checks below show the
    // store sets the mode itself.
    fs.set_creation_mask(0);
    const auto traces = dir / "home" / "traces";
    auto store = SealedBlobStore<UnavailableSealer>::create(traces, {}, fs);
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(store->dir(), traces);
    EXPECT_EQ(file_mode(traces), 0700U);  // private whatever the mask
    EXPECT_EQ(file_mode(dir / "home"), 0700U);
    // A directory that already exists is accepted, so create can run again on each start.
    EXPECT_TRUE(SealedBlobStore<UnavailableSealer>::create(traces));  // existing: success
}

TEST(SealedBlobStore, CreateFailureTexts) {
    TempDir dir;
    write_text(dir / "file", "x");
    const struct {
        std::filesystem::path path;
        const char* text;
    } rows[] = {
        {dir / "file" / "traces", "create sealed dir: Not a directory (os error 20)"},
        {dir / "file", "create sealed dir: File exists (os error 17)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto store = SealedBlobStore<UnavailableSealer>::create(row.path);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error(), row.text);
    }
}

TEST(SealedBlobStore, SealerFailureIsReturnedAndNothingWritten) {
    TempDir dir;
    auto store = SealedBlobStore<UnavailableSealer>::create(dir / "traces");
    ASSERT_TRUE(store);
    auto put = store->put("trace record");
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error(), "DPAPI sealer unavailable off Windows (dev environment)");
    // The length check shows the sealer's text is returned as is, with nothing added before or
    // after it.
    EXPECT_EQ(put.error().size(), 54U);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "traces"));
}

TEST(SealedBlobStore, StoresOnlyTheSealedForm) {
    TempDir dir;
    auto store = SealedBlobStore<ReversingSealer>::create(dir / "traces");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->put("abc"));
    // The name comes from the sealed bytes "cba", not from the input "abc".
    const auto file = dir / "traces" / (contract::sha256_hex("cba") + ".sealed");
    EXPECT_EQ(read_text(file), "cba");
    // No group or other permission bits may be set on a sealed file.
    EXPECT_EQ(file_mode(file) & 0077, 0U);

    // Removing the directory after create makes the next put fail at the write step, and the
    // message starts with "write " and the file's path.
    std::filesystem::remove_all(dir / "traces");
    auto gone = store->put("abc");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().rfind("write " + (dir / "traces").string() + "/", 0), 0U)
        << gone.error();
    EXPECT_NE(gone.error().find(": No such file or directory (os error 2)"), std::string::npos);
}

}  // namespace
}  // namespace corvane::core::sealed
