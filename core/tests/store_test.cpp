/*
 * Tests pin down the credential file format and FileStore's behaviour. parse_file_shape accepts an
 * object form or a two-element array form and enforces required keys, value types, repeats and
 * what may surround the value; serialize_file_shape always writes the compact object form in a
 * fixed key order. FileStore::open reads the file once into memory and treats anything unreadable
 * as an empty store while leaving the file on disk. Every save rewrites the whole in-memory state
 * with mode 0600; a failed write keeps the new value in memory and the old file intact. clear_all
 * empties memory even when deleting fails, and OwnedStore is checked to forward each call.
 */
#include "corvane/core/store.h"

#include <gtest/gtest.h>

#include <sstream>

#include "corvane/test_support/faulty_file_system.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::core::store {
namespace {

using test_support::file_mode;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// Builds the expected value for a row; the session defaults to empty.
FileShape shape(std::optional<Credential> credential, SessionMap session = {}) {
    return FileShape{std::move(credential), std::move(session)};
}

TEST(ParseFileShape, ObjectAndArrayForms) {
    // Session must be present and map strings to strings; credential may be null, an object with
    // string link_id and token, or an array of exactly two strings; the top level may also be an
    // array of exactly two elements, credential then session. Whitespace may surround the value,
    // but leading bytes before it, any trailing text or invalid UTF-8 make the file unreadable.
    const struct {
        std::string text;
        std::optional<FileShape> expected;  // nothing: unreadable
    } rows[] = {
        {R"({"credential":{"link_id":"L","token":"T"},"session":{"k":"v"}})",
         shape(Credential{"L", "T"}, {{"k", "v"}})},
        {R"({"session":{},"credential":null})", shape(std::nullopt)},
        {R"({"session":{"a":"1"}})", shape(std::nullopt, {{"a", "1"}})},
        {" \n\t{\"session\":{}}\r\n ", shape(std::nullopt)},
        {R"({"credential":{"link_id":"L","token":"T"}})", std::nullopt},  // session required
        {R"({"credential":null,"session":null})", std::nullopt},
        {R"({"session":{"k":1}})", std::nullopt},
        {R"({"session":{"k":null}})", std::nullopt},
        {R"({"session":{"k":{}}})", std::nullopt},
        {R"({"session":[]})", std::nullopt},
        {R"({"credential":{"link_id":"L"},"session":{}})", std::nullopt},
        {R"({"credential":{"token":"T"},"session":{}})", std::nullopt},
        {R"({"credential":{"link_id":1,"token":"T"},"session":{}})", std::nullopt},
        {R"({"credential":"L","session":{}})", std::nullopt},
        // Unknown keys are skipped at both levels, whatever their value.
        {R"({"v":2,"credential":{"x":[{}],"link_id":"L","token":"T","y":null},"session":{},"z":{}})",
         shape(Credential{"L", "T"})},
        // Repeats: known keys refuse the file, session keys keep their last value.
        {R"({"credential":null,"credential":null,"session":{}})", std::nullopt},
        {R"({"session":{},"session":{}})", std::nullopt},
        {R"({"credential":{"link_id":"L","link_id":"M","token":"T"},"session":{}})", std::nullopt},
        {R"({"credential":{"link_id":"L","token":"T","token":"U"},"session":{}})", std::nullopt},
        {R"({"session":{"k":"1","j":"2","k":"3"}})", shape(std::nullopt, {{"k", "3"}, {"j", "2"}})},
        // Array forms.
        {R"([null,{}])", shape(std::nullopt)},
        {R"([["L","T"],{"k":"v"}])", shape(Credential{"L", "T"}, {{"k", "v"}})},
        {R"({"credential":["L","T"],"session":{}})", shape(Credential{"L", "T"})},
        {R"([{"link_id":"L","token":"T"},{}])", shape(Credential{"L", "T"})},
        {R"([null])", std::nullopt},
        {R"([null,{},null])", std::nullopt},
        {R"([["L"],{}])", std::nullopt},
        {R"([["L","T","X"],{}])", std::nullopt},
        {R"([["L",null],{}])", std::nullopt},
        // Not a file of this layout at all.
        {"", std::nullopt},
        {"null", std::nullopt},
        {"{}", std::nullopt},
        {"\xEF\xBB\xBF{\"session\":{}}", std::nullopt},
        {"{\"session\":{}}x", std::nullopt},
        {"{\"session\":{}}\n}", std::nullopt},
        {"{\"session\":{\"k\":\"\xFF\"}}", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto parsed = parse_file_shape(row.text);
        // When parsing fails, the parser's own error text is printed to explain a mismatch.
        ASSERT_EQ(parsed.has_value(), row.expected.has_value()) << (parsed ? "" : parsed.error());
        if (row.expected) {
            EXPECT_EQ(*parsed, *row.expected);
        }
    }
}

TEST(SerializeFileShape, CompactObjectFormInFixedOrder) {
    // An empty shape writes credential as null and session as an empty object: 32 bytes, no
    // whitespace.
    EXPECT_EQ(*serialize_file_shape(FileShape{}), R"({"credential":null,"session":{}})");
    EXPECT_EQ(serialize_file_shape(FileShape{})->size(), 32U);
    EXPECT_EQ(*serialize_file_shape(shape(Credential{"L", "T"}, {{"k", "v"}})),
              R"({"credential":{"link_id":"L","token":"T"},"session":{"k":"v"}})");
    EXPECT_EQ(*serialize_file_shape(shape(Credential{"", ""})),
              R"({"credential":{"link_id":"","token":""},"session":{}})");
}

TEST(SerializeFileShape, EscapesAndReadsBackEqual) {
    const std::string tricky =
        std::string("q\"b\\s/\b\t\n\f\r\x01\x1f\x7f\0", 15) + "\xC3\xA9\xE2\x82\xAC";
    const std::string escaped = R"(q\"b\\s/\b\t\n\f\r\u0001\u001f)"
                                "\x7f"
                                R"(\u0000)"
                                "\xC3\xA9\xE2\x82\xAC";
    const FileShape original = shape(Credential{tricky, "t"}, {{tricky, tricky}});
    auto text = serialize_file_shape(original);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"credential":{"link_id":")" + escaped + R"(","token":"t"},"session":{")" +
                         escaped + R"(":")" + escaped + R"("}})");
    auto back = parse_file_shape(*text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, original);
}

TEST(SerializeFileShape, TextThatIsNotUtf8FailsWithTheWritersText) {
    // A string that is not valid UTF-8 makes serializing fail, and the error text comes from the
    // JSON writer.
    auto text = serialize_file_shape(shape(Credential{"\xFF", "t"}));
    ASSERT_FALSE(text);
    EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

class FileStoreTest : public testing::Test {
  protected:
    // Each test gets a fresh temporary directory, so this path never exists at the start.
    std::filesystem::path path() const { return dir_ / "credential.json"; }
    TempDir dir_;
    test_support::FaultyFileSystem fs_;
};

// Opening a missing file only yields an empty store; nothing is written until a save.
TEST_F(FileStoreTest, MissingFileGivesEmptyStoreAndCreatesNothing) {
    FileStore store = FileStore::open(path());
    EXPECT_EQ(store.path(), path());
    EXPECT_EQ(store.load_credential(), std::nullopt);
    EXPECT_EQ(store.load_session_data("k"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(FileStoreTest, UnreadableFilesGiveEmptyStoreAndStayUntouched) {
    const std::string texts[] = {
        "",
        "{not json",
        "\xEF\xBB\xBF{\"credential\":{\"link_id\":\"L\",\"token\":\"T\"},\"session\":{}}",
        "{\"credential\":{\"link_id\":\"L\",\"token\":\"T\"},\"session\":{}} trailing",
        "{\"credential\":{\"link_id\":\"L\",\"token\":\"T\"}}",
        "{\"credential\":{\"link_id\":\"\xFE\",\"token\":\"T\"},\"session\":{}}",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        write_text(path(), text);
        ::chmod(path().c_str(), 0644);
        FileStore store = FileStore::open(path());
        EXPECT_EQ(store.load_credential(), std::nullopt);
        EXPECT_EQ(read_text(path()), text);
        EXPECT_EQ(file_mode(path()), 0644U);
    }
    std::filesystem::remove(path());
    // A directory where the file belongs is also read as an empty store.
    std::filesystem::create_directory(path());  // a directory where the file should be
    EXPECT_EQ(FileStore::open(path()).load_credential(), std::nullopt);
}

TEST_F(FileStoreTest, LoadsWhatTheFileHolds) {
    // Array form with a trailing newline; session keys match exactly and case-sensitively, so "k "
    // is not found.
    write_text(path(), "[[\"L\",\"T\"],{\"k\":\"v\",\"K\":\"w\"}]\n");
    ::chmod(path().c_str(), 0644);  // wider permissions are read all the same
    FileStore store = FileStore::open(path());
    EXPECT_EQ(store.load_credential(), (Credential{"L", "T"}));
    EXPECT_EQ(store.load_session_data("k"), "v");
    EXPECT_EQ(store.load_session_data("K"), "w");
    EXPECT_EQ(store.load_session_data("k "), std::nullopt);
}

TEST_F(FileStoreTest, EverySaveRewritesTheWholeFileWithMode0600) {
    // A wider file that also holds a key the store does not know and a session entry.
    write_text(path(), R"({"extra":1,"credential":null,"session":{"s":"1"}})");
    ::chmod(path().c_str(), 0666);
    FileStore store = FileStore::open(path());

    ASSERT_TRUE(store.save_credential(Credential{"L", "T"}));
    EXPECT_EQ(read_text(path()),
              R"({"credential":{"link_id":"L","token":"T"},"session":{"s":"1"}})");
    EXPECT_EQ(file_mode(path()), 0600U);

    // Another process widens and rewrites the file; the next save replaces it whole.
    write_text(path(), R"({"credential":null,"session":{"other":"x"}})");
    ::chmod(path().c_str(), 0644);
    // The save writes the store's memory, not what the file now holds: "other" disappears and the
    // credential from the first save comes back.
    ASSERT_TRUE(store.save_session_data("s", "2"));
    EXPECT_EQ(read_text(path()),
              R"({"credential":{"link_id":"L","token":"T"},"session":{"s":"2"}})");
    EXPECT_EQ(file_mode(path()), 0600U);

    // The same credential again still writes.
    std::filesystem::remove(path());
    ASSERT_TRUE(store.save_credential(Credential{"L", "T"}));
    EXPECT_TRUE(std::filesystem::exists(path()));
    EXPECT_EQ(file_mode(path()), 0600U);
    EXPECT_EQ(dir_.entries(), (std::set<std::string>{"credential.json"}));

    FileStore reopened = FileStore::open(path());
    EXPECT_EQ(reopened.load_credential(), (Credential{"L", "T"}));
    EXPECT_EQ(reopened.load_session_data("s"), "2");
}

TEST_F(FileStoreTest, SaveOnEmptyStoreWritesCredentialAndEmptySession) {
    FileStore store = FileStore::open(path());
    // Empty strings count as a credential, written and read back as such, not as a missing one.
    ASSERT_TRUE(store.save_credential(Credential{"", ""}));
    EXPECT_EQ(read_text(path()), R"({"credential":{"link_id":"","token":""},"session":{}})");
    EXPECT_EQ(FileStore::open(path()).load_credential(), (Credential{"", ""}));
}

// A failed save keeps the new value in memory, and the missing parent directory is not created.
TEST_F(FileStoreTest, WriteIntoMissingDirectoryFailsButKeepsMemory) {
    const auto missing = dir_ / "no-such-dir" / "credential.json";
    FileStore store = FileStore::open(missing);
    auto saved = store.save_credential(Credential{"L", "T"});
    ASSERT_FALSE(saved);
    const std::string expected =
        "write " + missing.string() + ": No such file or directory (os error 2)";
    EXPECT_EQ(saved.error().message(), expected);
    // The display text and the stream output both add the "store error: " prefix to the bare
    // message.
    EXPECT_EQ(saved.error().display_text(), "store error: " + expected);
    std::ostringstream shown;
    shown << saved.error();
    EXPECT_EQ(shown.str(), "store error: " + expected);
    EXPECT_EQ(store.load_credential(), (Credential{"L", "T"}));

    auto session = store.save_session_data("k", "v");
    ASSERT_FALSE(session);
    EXPECT_EQ(store.load_session_data("k"), "v");
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));  // the directory is not created
}

TEST_F(FileStoreTest, FailedWriteLeavesTheOldFileIntact) {
    const std::string old_text =
        R"({"credential":{"link_id":"old","token":"old-token"},"session":{}})";
    write_text(path(), old_text);
    FileStore store = FileStore::open(path(), fs_);
    {
        // The limit is the old file's length, so the longer new content cannot be written and the
        // write fails with EFBIG.
        fs_.limit_file_size(old_text.size());  // the new, longer file cannot be written whole
        auto saved = store.save_credential(Credential{"new", std::string(200, 't')});
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(),
                  "write " + path().string() + ": File too large (os error 27)");
        fs_.limit_file_size(std::nullopt);
    }
    // The old content survives and no temporary file is left, yet memory already holds the new
    // credential.
    EXPECT_EQ(read_text(path()), old_text);
    EXPECT_EQ(dir_.entries(), (std::set<std::string>{"credential.json"}));
    EXPECT_EQ(store.load_credential(), (Credential{"new", std::string(200, 't')}));

    // The store stays usable: the next successful save writes the whole current state.
    ASSERT_TRUE(store.save_session_data("k", "v"));
    FileStore reopened = FileStore::open(path());
    EXPECT_EQ(reopened.load_credential(), (Credential{"new", std::string(200, 't')}));
    EXPECT_EQ(reopened.load_session_data("k"), "v");
}

TEST_F(FileStoreTest, ClearAllEmptiesMemoryAndDeletesTheFile) {
    FileStore store = FileStore::open(path());
    // Clearing when there is no file counts as success.
    EXPECT_TRUE(store.clear_all());  // no file: success

    ASSERT_TRUE(store.save_credential(Credential{"L", "T"}));
    ASSERT_TRUE(store.save_session_data("k", "v"));
    ASSERT_TRUE(store.clear_all());
    EXPECT_FALSE(std::filesystem::exists(path()));
    EXPECT_EQ(store.load_credential(), std::nullopt);
    EXPECT_EQ(store.load_session_data("k"), std::nullopt);

    // A cleared store that saves again creates the file anew, with only the new state.
    ASSERT_TRUE(store.save_session_data("j", "w"));
    // After clear_all the credential is null in the rewritten file, so nothing from before the
    // clear returns.
    EXPECT_EQ(read_text(path()), R"({"credential":null,"session":{"j":"w"}})");
}

TEST_F(FileStoreTest, ClearAllThatCannotDeleteReportsAndStaysEmpty) {
    // A non-empty directory at the path makes saves fail and makes removal fail with EISDIR.
    std::filesystem::create_directory(path());
    write_text(path() / "inside", "x");
    FileStore store = FileStore::open(path());
    (void)store.save_credential(Credential{"L", "T"});  // fails: a directory is in the way
    ASSERT_EQ(store.load_credential(), (Credential{"L", "T"}));

    auto cleared = store.clear_all();
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().display_text(),
              "store error: remove " + path().string() + ": Is a directory (os error 21)");
    // Memory is emptied even though the removal failed, and the directory stays on disk.
    EXPECT_EQ(store.load_credential(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(path()));
}

TEST_F(FileStoreTest, ALinkedFileStaysALinkAndItsTargetGetsTheContentWithMode0600) {
    std::filesystem::create_directory(dir_ / "kept");
    write_text(dir_ / "kept" / "cred.json", R"({"credential":null,"session":{}})");
    ::chmod((dir_ / "kept" / "cred.json").c_str(), 0644);
    // A relative link: saves write through to the target and leave the link in place, and the
    // target ends up with mode 0600.
    std::filesystem::create_symlink("kept/cred.json", path());

    FileStore store = FileStore::open(path());
    ASSERT_TRUE(store.save_credential(Credential{"L", "T"}));
    EXPECT_TRUE(std::filesystem::is_symlink(path()));
    EXPECT_EQ(read_text(dir_ / "kept" / "cred.json"),
              R"({"credential":{"link_id":"L","token":"T"},"session":{}})");
    EXPECT_EQ(file_mode(dir_ / "kept" / "cred.json"), 0600U);
    EXPECT_EQ(FileStore::open(path()).load_credential(), (Credential{"L", "T"}));
}

// A writer killed between creating its temporary file and the rename leaves the token behind.
TEST_F(FileStoreTest, LeftoversOfKilledWritesAreDeletedOnOpenAndOnClear) {
    const std::string token_file =
        R"({"credential":{"link_id":"L","token":"secret"},"session":{}})";
    // A name with the same prefix but a different suffix is not one of the store's leftovers and
    // must be kept.
    const std::string other = ".credential.json.tmp-notours";
    write_text(dir_ / other, "keep");
    const struct {
        const char* name;
        bool clear_before_check;
    } rows[] = {{"open", false}, {"clear", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FileStore store = FileStore::open(path());
        ASSERT_TRUE(store.save_credential(Credential{"L", "secret"}));
        // A leftover that still holds the token is planted after a successful save, for open or
        // clear to find.
        write_text(dir_ / ".credential.json.tmp-4242-7", token_file);
        if (row.clear_before_check) {
            ASSERT_TRUE(store.clear_all());
            // clear_all removes both the credential file and the leftover, leaving only the
            // unrelated file.
            EXPECT_EQ(dir_.entries(), (std::set<std::string>{other}));
        } else {
            FileStore reopened = FileStore::open(path());
            EXPECT_EQ(dir_.entries(), (std::set<std::string>{"credential.json", other}));
            // Clearing here leaves only the unrelated file for the next row.
            ASSERT_TRUE(reopened.clear_all());
        }
    }
}

TEST_F(FileStoreTest, AFileOverOneMebibyteIsTheEmptyStoreAndLeftAlone) {
    std::string huge = R"({"credential":{"link_id":"L","token":"T"},"session":{}})";
    // Trailing spaces keep the JSON valid while bringing the file to 1048577 bytes, one past the
    // limit.
    huge.append((1 << 20) + 1 - huge.size(), ' ');  // valid JSON, one byte over the limit
    write_text(path(), huge);
    FileStore store = FileStore::open(path());
    EXPECT_EQ(store.load_credential(), std::nullopt);
    EXPECT_EQ(read_text(path()), huge);

    // At exactly 1048576 bytes the file is read, so the limit is inclusive.
    huge.pop_back();  // at the limit it is read
    write_text(path(), huge);
    EXPECT_EQ(FileStore::open(path()).load_credential(), (Credential{"L", "T"}));
}

TEST_F(FileStoreTest, PathThatIsNotUtf8IsShownWithReplacement) {
    // The directory name holds a byte that is not valid UTF-8 and is never created, so the write
    // fails with ENOENT; the message shows that byte as the three-byte sequence in the expected
    // text.
    const auto odd_dir = dir_ / "bad\xFFname";
    const auto file = odd_dir / "credential.json";
    FileStore store = FileStore::open(file);
    auto saved = store.save_credential(Credential{"L", "T"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(),
              "write " + dir_.path().string() +
                  "/bad\xEF\xBF\xBDname/credential.json: No such file or directory (os error 2)");
}

// A store that forwards to a real store and records which operations reached it.
class RecordingStore final : public CredentialStore {
  public:
    // Holds a reference to the caller's string, which must outlive the store; in the test below it
    // is declared before the handle.
    explicit RecordingStore(std::string& calls) : calls_(calls) {}
    StoreResult save_credential(const Credential& c) override {
        calls_ += "save_credential(" + c.link_id + ");";
        return inner_.save_credential(c);
    }
    std::optional<Credential> load_credential() const override {
        calls_ += "load_credential;";
        return inner_.load_credential();
    }
    StoreResult save_session_data(std::string_view k, std::string_view v) override {
        calls_ += "save_session_data;";
        return inner_.save_session_data(k, v);
    }
    std::optional<std::string> load_session_data(std::string_view k) const override {
        calls_ += "load_session_data;";
        return inner_.load_session_data(k);
    }
    StoreResult clear_all() override {
        calls_ += "clear_all;";
        // clear_all refuses without forwarding, so the test can see an error pass through the
        // handle unchanged.
        return unexpected(StoreError("remove x: refused"));
    }

  private:
    std::string& calls_;
    // dir_ is declared before inner_ so the directory exists when inner_ opens its path inside it.
    TempDir dir_;
    FileStore inner_ = FileStore::open(dir_ / "credential.json");
};

TEST(OwnedStore, ForwardsEveryOperationUnchanged) {
    std::string calls;
    OwnedStore handle(std::make_unique<RecordingStore>(calls));
    // Using the handle through the base reference shows OwnedStore itself is a CredentialStore.
    CredentialStore& store = handle;
    ASSERT_TRUE(store.save_credential(Credential{"L", "T"}));
    EXPECT_EQ(store.load_credential(), (Credential{"L", "T"}));
    ASSERT_TRUE(store.save_session_data("k", "v"));
    EXPECT_EQ(store.load_session_data("k"), "v");
    auto cleared = store.clear_all();
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().display_text(), "store error: remove x: refused");
    // The log shows each operation reached the owned store once, in call order, with the
    // credential's link_id intact.
    EXPECT_EQ(calls,
              "save_credential(L);load_credential;save_session_data;load_session_data;clear_all;");
}

}  // namespace
}  // namespace corvane::core::store
