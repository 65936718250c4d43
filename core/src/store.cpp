/*
 * Keeps a link credential and a string-to-string session map in memory and mirrors both to one
 * JSON file. parse_file_shape and serialize_file_shape convert between that file's text and
 * FileShape. FileStore::open clears leftovers, loads the shape and seeds the store. After that,
 * every save rewrites the whole file and clear_all removes it, all through the injected
 * FileSystem, while reads are answered from memory alone. OwnedStore holds some other
 * CredentialStore and forwards each call to it unchanged.
 */
#include "corvane/core/store.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "corvane/core/fs_util.h"
#include "corvane/core/json_record.h"
#include "corvane/core/posix.h"

namespace corvane::core::store {

namespace jr = json_record;

namespace {

constexpr mode_t kFileMode = 0600;  // the file holds the link token

// Both fields are required; a missing or mistyped one yields read_record's error text and no
// credential.
Expected<Credential, std::string> read_credential(jr::Value value) {
    Credential credential;
    const jr::Field fields[] = {
        {"link_id", true, jr::into(credential.link_id)},
        {"token", true, jr::into(credential.token)},
    };
    if (auto read = jr::read_record(value, "Credential", fields, 2); !read) {
        return unexpected(std::move(read).error());
    }
    return credential;
}

// A JSON string with the writer's escaping: quote and backslash, \b \t \n \f \r, \u00xx for other
// control bytes, everything else (the slash, 0x7F, non-ASCII) as is.
std::string json_string(const std::string& text) {
    // With the strict handler, dump throws on text that is not valid UTF-8, and
    // serialize_file_shape catches that.
    return nlohmann::json(text).dump(-1, ' ', /*ensure_ascii=*/false,
                                     nlohmann::json::error_handler_t::strict);
}

}  // namespace

std::string StoreError::display_text() const {
    return "store error: " + message_;
}

std::ostream& operator<<(std::ostream& out, const StoreError& error) {
    return out << error.display_text();
}

Expected<FileShape, std::string> parse_file_shape(std::string_view text) {
    auto document = jr::parse(text);
    if (!document) return unexpected(std::move(document).error());

    FileShape shape;
    const jr::Field fields[] = {
        {"credential", false,
         [&shape](jr::Value value) -> jr::Status {
             // A null credential is accepted and leaves shape.credential empty, the same state an
             // empty store has.
             if (value.is_null()) return {};
             return read_credential(value).transform(
                 [&shape](Credential credential) { shape.credential = std::move(credential); });
         }},
        {"session", true,
         [&shape](jr::Value value) -> jr::Status {
             // Session is required, so a file without it fails to parse, and open then falls back
             // to an empty store.
             return jr::read_string_object(value).transform([&shape](auto entries) {
                 for (auto& [key, text] : entries)
                     shape.session[std::move(key)] = std::move(text);  // last wins
             });
         }},
    };
    if (auto read = jr::read_record(document->root(), "FileShape", fields, 2); !read) {
        return unexpected(std::move(read).error());
    }
    return shape;
}

Expected<std::string, std::string> serialize_file_shape(const FileShape& shape) {
    try {
        // The text is built by hand with a fixed key order, credential then session, and no
        // spaces: an empty store gives {"credential":null,"session":{}}.
        std::string out = "{\"credential\":";
        if (shape.credential) {
            out += "{\"link_id\":" + json_string(shape.credential->link_id) +
                   ",\"token\":" + json_string(shape.credential->token) + "}";
        } else {
            out += "null";
        }
        out += ",\"session\":{";
        bool first = true;
        // Entries follow the session map's own iteration order, comma-separated; with no
        // credential and a→1 the result is {"credential":null,"session":{"a":"1"}}.
        for (const auto& [key, value] : shape.session) {
            if (!first) out += ',';
            first = false;
            out += json_string(key) + ":" + json_string(value);
        }
        out += "}}";
        return out;
    } catch (const nlohmann::json::exception& ex) {
        // Reached when any key, value, link_id or token is not valid UTF-8; no partial text is
        // returned.
        return unexpected(std::string(ex.what()));
    }
}

// The inner store is not checked here; each method below forwards through inner_, so it must not
// be null.
OwnedStore::OwnedStore(std::unique_ptr<CredentialStore> inner) : inner_(std::move(inner)) {}

StoreResult OwnedStore::save_credential(const Credential& credential) {
    return inner_->save_credential(credential);
}
std::optional<Credential> OwnedStore::load_credential() const {
    return inner_->load_credential();
}
StoreResult OwnedStore::save_session_data(std::string_view key, std::string_view value) {
    return inner_->save_session_data(key, value);
}
std::optional<std::string> OwnedStore::load_session_data(std::string_view key) const {
    return inner_->load_session_data(key);
}
StoreResult OwnedStore::clear_all() {
    return inner_->clear_all();
}

// Keeps only a pointer to fs, so the FileSystem must outlive the store.
FileStore::FileStore(std::filesystem::path path, FileShape shape, files::FileSystem& fs)
    : fs_(&fs),
      path_(std::move(path)),
      credential_(std::move(shape.credential)),
      session_(std::move(shape.session)) {}

FileStore FileStore::open(std::filesystem::path path, files::FileSystem& fs) {
    // Leftovers are cleared on every open, before the file is read.
    fs.remove_leftovers(path);
    FileShape shape;
    // A file that cannot be read or does not parse gives an empty shape, so open never fails and
    // yields a store with no credential and no session data. That file is then overwritten by the
    // next save.
    if (auto bytes = fs.read_file(path)) {
        if (auto parsed = parse_file_shape(*bytes)) shape = std::move(*parsed);
    }
    return FileStore(std::move(path), std::move(shape), fs);
}

StoreResult FileStore::persist() {
    // Every save writes the whole shape, not just the changed part, replacing the file in one call
    // with mode 0600 under the exact rule rather than one narrowed by the umask.
    auto text = serialize_file_shape(FileShape{credential_, session_});
    if (!text) return unexpected(StoreError("serialize store: " + text.error()));
    if (auto written = fs_->replace_file(path_, *text, kFileMode, files::ModeRule::Exact);
        !written) {
        return unexpected(StoreError(
            posix::os_error_message("write " + fs_util::path_display(path_), written.error())));
    }
    return {};
}

StoreResult FileStore::save_credential(const Credential& credential) {
    // Memory is updated before persist and stays updated if persist fails. Later loads then return
    // the new credential while the file may still hold the old one.
    credential_ = credential;
    return persist();
}

std::optional<Credential> FileStore::load_credential() const {
    return credential_;
}

StoreResult FileStore::save_session_data(std::string_view key, std::string_view value) {
    // An existing key is overwritten, so saving "k" twice keeps only the second value.
    session_.insert_or_assign(std::string(key), std::string(value));
    return persist();
}

std::optional<std::string> FileStore::load_session_data(std::string_view key) const {
    // Served from memory; the file is not read again after open.
    const auto found = session_.find(std::string(key));
    if (found == session_.end()) return std::nullopt;
    return found->second;
}

StoreResult FileStore::clear_all() {
    // Memory is emptied before any file work, so loads return nothing even when the removal below
    // fails.
    credential_.reset();
    session_.clear();
    // Leftovers go before the file itself; a failed removal is reported with the same path wording
    // as a failed write in persist.
    fs_->remove_leftovers(path_);
    if (auto removed = fs_->remove_file(path_); !removed) {
        return unexpected(StoreError(
            posix::os_error_message("remove " + fs_util::path_display(path_), removed.error())));
    }
    return {};
}

}  // namespace corvane::core::store
