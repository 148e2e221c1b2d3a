// Reader of the message files (.ftl): entries `id = text`, text continued on indented lines,
// attributes `.name = text` on indented lines below their message, placeables in braces, and
// comments. Terms (`-name = text`) can be referenced from messages as `{ -name }`.
//
// Supported placeables: `{ $name }` (an argument), `{ other-id }` and `{ other-id.attr }` (another
// message), `{ -term }`, `{ "text" }` (a string literal, with \" \\ \uXXXX \UXXXXXX escapes) and
// `{ 42 }` (a number literal). Selectors (`->`), variant lines and function calls are not part of
// our catalogues and are rejected with a clear error rather than misread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace zelt::i18n {

struct Placeable {
  enum class Kind { Variable, MessageReference, TermReference, Literal };
  Kind kind = Kind::Literal;
  std::string name;       // argument name, referenced id (terms without '-') or literal text
  std::string attribute;  // attribute of a referenced message; empty for its value
};

// Text runs and placeables in written order; text runs are already dedented and joined by "\n".
using PatternElement = std::variant<std::string, Placeable>;
struct Pattern {
  std::vector<PatternElement> elements;
};

struct FtlEntry {
  std::string id;  // without the leading '-' of a term
  std::optional<Pattern> value;
  std::vector<std::pair<std::string, Pattern>> attributes;  // in written order, names unique
  int line = 0;                                             // 1-based line of the id
};

struct FtlResource {
  std::vector<FtlEntry> messages;
  std::vector<FtlEntry> terms;
};

// Reads one message file. `origin` names the file in error texts, which read
// "<origin>:<line>: <what is wrong>". Any malformed line fails the whole file.
Result<FtlResource> read_ftl(std::string_view text, std::string_view origin);

// The argument names a pattern uses directly (`{ $name }`), each once, in order of first use.
std::vector<std::string> variable_names(const Pattern& pattern);

}  // namespace zelt::i18n
