/*
 * Parses JSON text into a flat vector of nodes, where each container lists its children as indices
 * into that same vector, and then reads typed records out of the tree. parse first rejects invalid
 * UTF-8, a leading byte-order mark and NUL bytes. It then lets nlohmann-json drive TreeBuilder
 * through SAX callbacks; TreeBuilder appends each value and links it to the innermost open
 * container. A Value is a pointer to the node array plus an index, so the Document must outlive
 * every Value taken from it. read_record matches an object's keys, or an array's positions,
 * against Field entries, whose read callbacks the into overloads can build.
 */
#include "corvane/core/json_record.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "corvane/core/text.h"

namespace corvane::core::json_record {

namespace detail {
// kind decides which of boolean, text or entries is filled; the rest keep their defaults, and
// numbers store only their kind.
struct Node {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // String
    // Array elements (empty keys) or object members in document order, duplicates kept.
    std::vector<std::pair<std::string, std::uint32_t>> entries;
};
}  // namespace detail

using detail::Node;

namespace {

// Shorthand for the error branch of an Expected, carrying just the message.
Unexpected<Error> fail(std::string text) {
    return unexpected(std::move(text));
}

// Builds the flat node array from nlohmann-json's SAX events. The library does the RFC 8259
// tokenizing; this keeps what its DOM would lose (duplicate keys and their order).
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
  public:
    // The builder holds the caller's vector by reference and appends to it, so the vector must
    // outlive the parse.
    explicit TreeBuilder(std::vector<Node>& nodes) : nodes_(nodes) {}

    bool null() override { return add(Kind::Null) != kNoNode; }
    bool boolean(bool value) override {
        const std::uint32_t index = add(Kind::Boolean);
        if (index == kNoNode) return false;
        nodes_[index].boolean = value;
        return true;
    }
    // The numeric value is dropped here, so no reader of this tree can recover a number, only that
    // one was there.
    bool number_integer(number_integer_t) override { return add(Kind::Number) != kNoNode; }
    bool number_unsigned(number_unsigned_t) override { return add(Kind::Number) != kNoNode; }
    bool number_float(number_float_t, const string_t&) override {
        return add(Kind::Number) != kNoNode;
    }
    bool string(string_t& value) override {
        const std::uint32_t index = add(Kind::String);
        if (index == kNoNode) return false;
        nodes_[index].text = std::move(value);
        return true;
    }
    // Returning false from any callback stops the parse, and error_ carries the reason back to
    // parse.
    bool binary(binary_t&) override {
        error_ = "binary values are not JSON";
        return false;
    }
    bool start_object(std::size_t) override { return open(Kind::Object); }
    // The key waits here until add moves it into the parent's entries alongside the member's
    // value.
    bool key(string_t& value) override {
        key_ = std::move(value);
        return true;
    }
    // Popping the innermost container makes later values attach to its parent.
    bool end_object() override {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return open(Kind::Array); }
    bool end_array() override {
        open_.pop_back();
        return true;
    }
    // The library's exception text becomes the message that parse returns.
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error_ = ex.what();
        return false;
    }

    const std::string& error() const { return error_; }

  private:
    // The maximum index doubles as the failure sentinel, so valid indices run from 0 to one below
    // it.
    static constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();

    // Appends a node and links it to the open container. For {"a":[1]}, node 0 is the object, node
    // 1 the array stored in node 0 as ("a",1), and node 2 the number stored in node 1 as ("",2).
    std::uint32_t add(Kind kind) {
        if (nodes_.size() >= kNoNode) {
            error_ = "document too large";
            return kNoNode;
        }
        const auto index = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back(Node{kind, false, {}, {}});
        if (!open_.empty()) {
            Node& parent = nodes_[open_.back()];
            parent.entries.emplace_back(
                parent.kind == Kind::Object ? std::move(key_) : std::string(), index);
        }
        return index;
    }
    // Depth is checked before the container is added, so once kMaxDepth containers are open the
    // next one fails while scalars still fit.
    bool open(Kind kind) {
        if (open_.size() >= kMaxDepth) {
            error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        const std::uint32_t index = add(kind);
        if (index == kNoNode) return false;
        open_.push_back(index);
        return true;
    }

    std::vector<Node>& nodes_;
    std::vector<std::uint32_t> open_;  // containers being filled, innermost last
    std::string key_;
    std::string error_;
};

}  // namespace

// A Kind outside the listed cases falls through to the generic name "value".
std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::Null:
            return "null";
        case Kind::Boolean:
            return "boolean";
        case Kind::Number:
            return "number";
        case Kind::String:
            return "string";
        case Kind::Array:
            return "array";
        case Kind::Object:
            return "object";
    }
    return "value";
}

// No bounds check: the index always comes from a parent's entries or from root.
const Node& Value::node() const {
    return nodes_[index_];
}
Kind Value::kind() const {
    return node().kind;
}

std::optional<bool> Value::boolean() const {
    if (kind() != Kind::Boolean) return std::nullopt;
    return node().boolean;
}

// The pointer refers into the Document's storage and stays valid only while it lives.
const std::string* Value::string() const {
    return kind() == Kind::String ? &node().text : nullptr;
}

std::size_t Value::size() const {
    return node().entries.size();
}
// entries.at throws std::out_of_range for a bad i; scalars have no entries, so size is 0 for them.
Value Value::at(std::size_t i) const {
    return Value(nodes_, node().entries.at(i).second);
}
// Array elements have empty keys; the view points into the Document.
std::string_view Value::key_at(std::size_t i) const {
    return node().entries.at(i).first;
}

Document::Document() = default;
Value Document::root() const {
    // The first value added never has a parent, so it sits at index 0, and parse fails when no
    // node was built.
    return Value(nodes_.data(), 0);
}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// The cheap byte checks run before the parser so these inputs never reach it.
Expected<Document, Error> parse(std::string_view text) {
    if (!core::text::is_valid_utf8(text)) return fail("not valid UTF-8");
    // The library would skip a byte-order mark silently; the files this system reads must not have
    // one.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark before the value");
    // The library takes a NUL byte for the end of the input and would accept "{}\0junk". A raw NUL
    // is never valid JSON (inside strings it must be escaped), so it is refused here.
    if (text.find('\0') != std::string_view::npos) return fail("NUL byte in the text");

    Document document;
    TreeBuilder builder(document.nodes_);
    bool parsed = false;
    try {
        // strict=true makes trailing content after the first value an error, and comments are not
        // skipped.
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                           nlohmann::json::input_format_t::json,
                                           /*strict=*/true, /*ignore_comments=*/false);
    } catch (const nlohmann::json::exception& ex) {
        return fail(ex.what());
    }
    // When the builder recorded no reason of its own, a generic message is used.
    if (!parsed || document.nodes_.empty()) {
        return fail(builder.error().empty() ? "not a JSON text" : builder.error());
    }
    return document;
}

// In object form each key is found by a linear scan of fields. In array form element i goes to
// fields[i]. With fields name, enabled and note and min_array_length 2, ["x",true] fills name and
// enabled and leaves note untouched, while ["x"] fails with "needs 2 to 3 elements, got 1".
Status read_record(Value value, std::string_view record_name, std::span<const Field> fields,
                   std::size_t min_array_length) {
    // Prefixes a field error with its path, e.g. "server.name: ".
    const auto where = [&](std::string_view key) {
        return std::string(record_name) + "." + std::string(key) + ": ";
    };
    if (value.kind() == Kind::Object) {
        // Parallel to fields: seen[f] marks that fields[f] has already been read once.
        std::vector<bool> seen(fields.size(), false);
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string_view key = value.key_at(i);
            std::size_t f = 0;
            while (f < fields.size() && fields[f].key != key) ++f;
            if (f == fields.size()) continue;  // unknown key: skipped with its value
            // Only known keys are checked for duplicates; a repeated unknown key passes.
            if (seen[f]) {
                return fail("duplicate field `" + std::string(key) + "` in " +
                            std::string(record_name));
            }
            seen[f] = true;
            // The first failing read stops the loop, but fields read before it have already stored
            // their values.
            if (Status read = fields[f].read(value.at(i)); !read)
                return fail(where(key) + read.error());
        }
        // Required fields are checked only after every key has read cleanly.
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (fields[f].required && !seen[f]) {
                return fail("missing field `" + std::string(fields[f].key) + "` in " +
                            std::string(record_name));
            }
        }
        return {};
    }
    if (value.kind() == Kind::Array) {
        const std::size_t n = value.size();
        // The upper bound is fields.size() because each element needs a field to receive it.
        if (n < min_array_length || n > fields.size()) {
            return fail(std::string(record_name) + " as an array needs " +
                        std::to_string(min_array_length) + " to " + std::to_string(fields.size()) +
                        " elements, got " + std::to_string(n));
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (Status read = fields[i].read(value.at(i)); !read)
                return fail(where(fields[i].key) + read.error());
        }
        return {};
    }
    return fail(std::string(record_name) + " must be an object or an array, got " +
                std::string(kind_name(value.kind())));
}

namespace {
Unexpected<Error> wrong_type(Value value, std::string_view expected) {
    return fail("expected " + std::string(expected) + ", got " +
                std::string(kind_name(value.kind())));
}
}  // namespace

// Returns a copy, so the result outlives the Document.
Expected<std::string, Error> read_string(Value value) {
    if (const std::string* text = value.string()) return *text;
    return wrong_type(value, "string");
}

Expected<bool, Error> read_bool(Value value) {
    if (std::optional<bool> flag = value.boolean()) return *flag;
    return wrong_type(value, "boolean");
}

Expected<std::optional<std::string>, Error> read_optional_string(Value value) {
    // JSON null gives an empty optional; an absent key never reaches this reader at all.
    if (value.is_null()) return std::optional<std::string>();
    if (const std::string* text = value.string()) return std::optional<std::string>(*text);
    return wrong_type(value, "string or null");
}

// Keeps document order and duplicate keys, as stored; the first non-string value fails and names
// its key; an empty object gives an empty vector.
Expected<std::vector<std::pair<std::string, std::string>>, Error> read_string_object(Value value) {
    if (value.kind() != Kind::Object) return wrong_type(value, "object");
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string* text = value.at(i).string();
        if (text == nullptr)
            return fail("value of `" + std::string(value.key_at(i)) + "`: expected string");
        entries.emplace_back(std::string(value.key_at(i)), *text);
    }
    return entries;
}

// The callback captures target by reference, so target must outlive it, and target changes only on
// success.
std::function<Status(Value)> into(std::string& target) {
    return [&target](Value value) -> Status {
        auto text = read_string(value);
        if (!text) return fail(std::move(text).error());
        target = std::move(*text);
        return {};
    };
}

std::function<Status(Value)> into(bool& target) {
    return [&target](Value value) -> Status {
        auto flag = read_bool(value);
        if (!flag) return fail(std::move(flag).error());
        target = *flag;
        return {};
    };
}

std::function<Status(Value)> into(std::optional<std::string>& target) {
    return [&target](Value value) -> Status {
        auto text = read_optional_string(value);
        if (!text) return fail(std::move(text).error());
        target = std::move(*text);
        return {};
    };
}

}  // namespace corvane::core::json_record
