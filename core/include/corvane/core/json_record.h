// The one strict JSON reader for the files this system reads (credential.json, latest.json and
// shell-state.json), and the record rules on top of it.
//
// Parsing (json_record::parse):
//   - the text must be valid UTF-8 and RFC 8259 JSON (no comments, no trailing commas);
//   - only JSON white space (space, tab, line feed, carriage return) may stand around the one
//     top-level value; a byte-order mark or any other trailing character fails;
//   - objects keep every member in document order, duplicate keys included, so that the record
//     rules can refuse a known key given twice while letting a map keep the last value;
//   - arrays and objects nest at most kMaxDepth deep (the records need four levels); deeper text
//     fails at once, so a hostile file cannot make the reader build millions of nested nodes.
//
// Records (read_record) are read from either form:
//   - object form: members are matched to fields by exact key (after unescaping); unknown keys are
//     skipped whatever their value; a known key given twice fails; a missing required field fails;
//   - array form: the field values in declaration order, with between `min_array_length` and the
//     number of fields elements; fields past the end of a shorter array are left at their defaults.
// Anything else (a bare string, number, boolean or null) fails for a record.
//
// Failures are short English texts for diagnosis; callers of this system discard them.
//
// Example, a record with one optional boolean field:
//     bool flag = false;
//     const json_record::Field fields[] = {
//         {"autostart_decided", false, json_record::into(flag)},
//     };
//     auto doc = json_record::parse(text);
//     bool ok = doc && json_record::read_record(doc->root(), "ShellSettings", fields, 0);
//
// Thread: a Document is immutable after parsing and may be read from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/core/expected.h"

namespace corvane::core::json_record {

// The deepest nesting of arrays and objects that parse accepts.
inline constexpr std::size_t kMaxDepth = 128;

using Error = std::string;
using Status = Expected<void, Error>;

enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

// Kind name for messages: "null", "boolean", "number", "string", "array", "object".
std::string_view kind_name(Kind kind);

namespace detail {
struct Node;
}

// A read-only view of one value inside a Document. Valid as long as its Document lives (moving the
// Document keeps it valid). Cheap to copy.
class Value {
  public:
    Kind kind() const;
    bool is_null() const { return kind() == Kind::Null; }

    // The boolean, or nothing when the value is not a boolean.
    std::optional<bool> boolean() const;
    // The unescaped UTF-8 text, or nullptr when the value is not a string.
    const std::string* string() const;

    // Arrays and objects: the number of elements or members (duplicates counted); 0 otherwise.
    std::size_t size() const;
    // The i-th element or member value (i < size()).
    Value at(std::size_t i) const;
    // The i-th member's key of an object (i < size()); empty for arrays.
    std::string_view key_at(std::size_t i) const;

  private:
    friend class Document;
    Value(const detail::Node* nodes, std::uint32_t index) : nodes_(nodes), index_(index) {}
    const detail::Node& node() const;

    const detail::Node* nodes_;
    std::uint32_t index_;
};

// One parsed JSON text. Nodes live in one flat array, so neither building nor destroying a deeply
// nested document recurses.
class Document {
  public:
    Value root() const;

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

  private:
    friend Expected<Document, Error> parse(std::string_view text);
    Document();
    std::vector<detail::Node> nodes_;
};

// Parses the whole text by the rules at the top of this header.
Expected<Document, Error> parse(std::string_view text);

// One field of a record. `read` gets the field's value when the field is present (object form: the
// key is there; array form: the array is long enough) and returns a failure text when the value is
// not acceptable. It is called at most once per field.
struct Field {
    std::string_view key;
    bool required = false;  // object form: a missing key fails
    std::function<Status(Value)> read;
};

// Reads a record from `value` in object or array form (see the top of this header). `record_name`
// only names the record in failure texts. Fields are handed to their `read` in document order.
Status read_record(Value value, std::string_view record_name, std::span<const Field> fields,
                   std::size_t min_array_length);

// Value readers for the common field types; each fails on a value of another JSON type.
Expected<std::string, Error> read_string(Value value);
Expected<bool, Error> read_bool(Value value);
// null gives nothing; otherwise the string.
Expected<std::optional<std::string>, Error> read_optional_string(Value value);
// An object whose values are all strings, as (key, value) pairs in document order (duplicates kept,
// so that assigning them in turn keeps the last value of a repeated key).
Expected<std::vector<std::pair<std::string, std::string>>, Error> read_string_object(Value value);

// Field readers that store into a variable the caller owns (which must outlive the read_record
// call).
std::function<Status(Value)> into(std::string& target);
std::function<Status(Value)> into(bool& target);
std::function<Status(Value)> into(std::optional<std::string>& target);

}  // namespace corvane::core::json_record
