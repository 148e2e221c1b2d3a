// TOML input for the record readers (the project permission file, plugin manifests, verification
// manifests). The document is parsed by toml++ and turned into held values whose table entries
// stand in document order (by their source positions); the declared records are then read on the
// held road with the rules and texts of every other road, adjusted to TOML where its rules differ:
//   - a date-time stands as a table holding the one key "$__toml_private_datetime" with the
//     date-time's text (so a record that skips unknown keys reads it with every key missing);
//   - an array read as a record may hold more elements than the record has fields: the surplus
//     is dropped unread;
//   - a JSON value field takes any TOML value; infinities and NaN in it become null;
//   - a float in a message is written in plain decimal notation ("3.0", never "1e300").
// Records that refuse unknown keys are declared with .with(UnknownKeys::reject) (fields.hpp); an
// unknown key's report points at the key itself.
//
// A failed read is a TomlReadError; report() renders it as the owner of the file shows it:
//
//   TOML parse error at line 2, column 17
//     |
//   2 | allowed_paths = "src"
//     |                 ^^^^^
//   invalid type: string "src", expected a sequence
//
// All functions are pure and may run on any thread; a TomlDocument is immutable once parsed.
#pragma once

#include <cmath>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::record {

// A byte range [begin, end) of the document text.
struct TomlRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The failure of one TOML read: the message, the keys from the outermost inwards (no array
// indices; empty when the fault concerns the table read itself), the range of the item at fault,
// and the document text, attached when the error leaves the document reader.
struct TomlReadError {
  std::string message;
  std::vector<std::string> key_path;
  std::optional<TomlRange> position;
  std::optional<std::string> document;

  // The located report: the "TOML parse error at line L, column C" header with its gutter, source
  // line and carets (when the error has a position and the document), then the message, then
  // "in `a.b`" when no position was shown and the key path is not empty. Every line ends with a
  // newline.
  std::string report() const;
  // The report as an Error, for owners that wrap it in their own message.
  Error to_error() const { return Error(report()); }
};

class TomlDocument;

// One value inside a parsed document: the held value and the way to it from the root. Valid as
// long as its document lives.
class TomlValue {
 public:
  const Buffered& held() const { return *value_; }
  // A copy of the held value, for a read that adjusts it.
  Held copy() const;
  // The value of `key` when this value is a table holding it.
  std::optional<TomlValue> get(std::string_view key) const;
  // Locates a failed read of this value: the key path relative to this value, the position in
  // the document (none for the root table itself), and the message in TOML's terms. The
  // document text is not attached.
  TomlReadError describe(const ReadError& error) const;

 private:
  friend class TomlDocument;
  TomlValue(const TomlDocument* doc, const Buffered* value, std::vector<PathStep> path)
      : doc_(doc), value_(value), path_(std::move(path)) {}
  const TomlDocument* doc_;
  const Buffered* value_;
  std::vector<PathStep> path_;  // outermost first
};

class TomlDocument {
 public:
  // Parses a TOML 1.0 document. A syntax fault (a key defined twice included) is a TomlReadError
  // with the parser's message, its position and the document text.
  static std::expected<TomlDocument, TomlReadError> parse(std::string_view text);

  TomlDocument(TomlDocument&&) noexcept;
  TomlDocument& operator=(TomlDocument&&) noexcept;
  ~TomlDocument();

  std::string_view text() const;
  // The root table.
  TomlValue root() const;

 private:
  friend class TomlValue;
  struct Impl;
  explicit TomlDocument(std::unique_ptr<Impl> impl);
  // Locates `error` raised under the value at `prefix` (outermost first).
  TomlReadError describe(const std::vector<PathStep>& prefix, const ReadError& error) const;
  std::unique_ptr<Impl> impl_;
};

// Reads T from one TOML value by the TOML rules above. Errors carry the key path relative to
// `value` and no document text.
template <class T>
std::expected<T, TomlReadError> from_toml(const TomlValue& value) {
  ValueContext c;
  c.road = Road::held;
  c.surplus = Surplus::drop;
  c.plain_floats = true;
  T out{};
  if (!Codec<T>::read(c, value.held(), out)) return std::unexpected(value.describe(c.error));
  return out;
}

// Parses `text` and reads its root table as the record T. Every error carries the document text.
template <class T>
std::expected<T, TomlReadError> read_toml_record(std::string_view text) {
  auto doc = TomlDocument::parse(text);
  if (!doc) return std::unexpected(std::move(doc).error());
  auto out = from_toml<T>(doc->root());
  if (!out) {
    TomlReadError e = std::move(out).error();
    e.document = std::string(text);
    return std::unexpected(std::move(e));
  }
  return out;
}

// The text of a document file; nullopt when the file does not exist. A file that exists but
// cannot be read is a TomlReadError naming the file and the system's reason.
std::expected<std::optional<std::string>, TomlReadError> read_toml_text(const std::filesystem::path& file);

// Reads the document file as the record T; nullopt when the file does not exist.
template <class T>
std::expected<std::optional<T>, TomlReadError> read_toml_file(const std::filesystem::path& file) {
  auto text = read_toml_text(file);
  if (!text) return std::unexpected(std::move(text).error());
  if (!*text) return std::optional<T>();
  auto out = read_toml_record<T>(**text);
  if (!out) return std::unexpected(std::move(out).error());
  return std::optional<T>(std::move(*out));
}

}  // namespace zelt::record
