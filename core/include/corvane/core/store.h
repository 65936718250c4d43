// The credential store: the link credential and a small map of session data, kept in memory and
// mirrored in one JSON file (credential.json in the home directory).
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "corvane/core/expected.h"
#include "corvane/core/file_system.h"

namespace corvane::core::store {

// The link credential. Neither field is validated: any text, empty included, is kept unchanged.
struct Credential {
    std::string link_id;
    std::string token;

    friend bool operator==(const Credential&, const Credential&) = default;
};

using SessionMap = std::unordered_map<std::string, std::string>;

// The record that credential.json holds.
struct FileShape {
    std::optional<Credential> credential;
    SessionMap session;

    friend bool operator==(const FileShape&, const FileShape&) = default;
};

// A store failure. Its messages are "serialize store: {}", "write {path}: {system error}" and
// "remove {path}: {system error}"; callers show only its display text.
class StoreError {
  public:
    StoreError() = default;
    explicit StoreError(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    // "store error: {message}"
    std::string display_text() const;

    friend bool operator==(const StoreError&, const StoreError&) = default;

  private:
    std::string message_;
};

// Writes the display text.
std::ostream& operator<<(std::ostream& out, const StoreError& error);

using StoreResult = Expected<void, StoreError>;

// The interface of a credential store. Implementations keep no lock: the owner serializes every
// call, and may hand the store to another thread between calls.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    virtual StoreResult save_credential(const Credential& credential) = 0;
    virtual std::optional<Credential> load_credential() const = 0;
    virtual StoreResult save_session_data(std::string_view key, std::string_view value) = 0;
    virtual std::optional<std::string> load_session_data(std::string_view key) const = 0;
    virtual StoreResult clear_all() = 0;

  protected:
    CredentialStore() = default;
    CredentialStore(const CredentialStore&) = default;
    CredentialStore& operator=(const CredentialStore&) = default;
    CredentialStore(CredentialStore&&) = default;
    CredentialStore& operator=(CredentialStore&&) = default;
};

// An owned handle to any CredentialStore, itself usable as one: every operation forwards unchanged
// to the owned store. This is what the pairing state machine holds in the running program.
class OwnedStore final : public CredentialStore {
  public:
    // `inner` must not be null.
    explicit OwnedStore(std::unique_ptr<CredentialStore> inner);

    StoreResult save_credential(const Credential& credential) override;
    std::optional<Credential> load_credential() const override;
    StoreResult save_session_data(std::string_view key, std::string_view value) override;
    std::optional<std::string> load_session_data(std::string_view key) const override;
    StoreResult clear_all() override;

  private:
    std::unique_ptr<CredentialStore> inner_;
};

// The file-backed store. The in-memory credential and session map are its truth after open; the
// file is only ever replaced whole from them (save_credential, save_session_data) or deleted
// (clear_all). Memory changes first and is never rolled back: after a failed write the new state
// stays in memory and the next successful save writes all of it.
//
// The file is replaced atomically (temporary file, flush, rename, directory flush), so a crash
// never leaves a truncated credential.json; it is always left with mode 0600. When the path is a
// symbolic link, the file it names is replaced and the link stays. The parent directory is not
// created. Destroying the store writes nothing.
//
// Every file operation goes through the FileSystem handed to open, which must outlive the store.
class FileStore final : public CredentialStore {
  public:
    // First deletes the temporary files that a killed write of this file left behind (they may
    // hold a token), then reads the file once. Never fails: a missing, unreadable, non-UTF-8 or
    // unparsable file, or one larger than 1 MiB, gives the empty store and is left untouched.
    static FileStore open(std::filesystem::path path,
                          files::FileSystem& fs = files::posix_file_system());

    const std::filesystem::path& path() const { return path_; }

    StoreResult save_credential(const Credential& credential) override;
    std::optional<Credential> load_credential() const override;
    StoreResult save_session_data(std::string_view key, std::string_view value) override;
    std::optional<std::string> load_session_data(std::string_view key) const override;
    // Empties memory, deletes the leftovers of killed writes (as open does), then deletes the file
    // (a missing file is success). On failure memory stays empty and the error is
    // "remove {path}: {system error}".
    StoreResult clear_all() override;

  private:
    FileStore(std::filesystem::path path, FileShape shape, files::FileSystem& fs);
    StoreResult persist();

    files::FileSystem* fs_;
    std::filesystem::path path_;
    std::optional<Credential> credential_;
    SessionMap session_;
};

// The JSON of credential.json, by the record rules of json_record.h: object form with the keys
// "credential" (absent, null, or a credential) and "session" (required; an object of strings, a
// repeated key keeps its last value), or the array form [credential-or-null, session]. A credential
// is {"link_id": .., "token": ..} (both required strings) or ["link_id", "token"].
Expected<FileShape, std::string> parse_file_shape(std::string_view text);

// The compact object form that the store writes: {"credential":null|{"link_id":..,"token":..},
// "session":{..}} with no white space; session entries in the map's iteration order. Fails (with
// the JSON writer's text) only for texts that are not valid UTF-8.
Expected<std::string, std::string> serialize_file_shape(const FileShape& shape);

}  // namespace corvane::core::store
