// The messages of one locale, gathered from its message files, and their formatting with named
// text arguments.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "i18n/ftl_reader.hpp"

namespace zelt::i18n {

// A named argument of a message; callers format numbers and other values to text themselves.
struct MessageArg {
  std::string_view name;
  std::string_view value;
};

class MessageBundle {
 public:
  // Adds every message and term of `resource`, read from `origin`. Fails, adding nothing, when one
  // of its ids is already in the bundle.
  Result<void> add(FtlResource resource, std::string_view origin);

  // True when `id` names a message with a value, or `id.attr` names an attribute of one.
  bool has_message(std::string_view id) const;

  // Formats the message `id` (or its attribute, `id.attr`) with `args`. Argument values are inserted
  // as they are, without directional isolation marks. Fails when the message or attribute is missing,
  // when the text uses an argument that was not given, or when a message or term it refers to is
  // missing or refers back to itself.
  Result<std::string> format(std::string_view id, std::span<const MessageArg> args) const;

  bool empty() const { return messages_.empty(); }

 private:
  struct Stored {
    FtlEntry entry;
    std::string origin;
  };
  Result<void> format_pattern(const Pattern& pattern, std::span<const MessageArg> args, int depth,
                              std::string& out) const;
  Result<const Pattern*> find_pattern(const std::map<std::string, Stored, std::less<>>& table,
                                      std::string_view id, std::string_view attribute,
                                      bool is_term) const;

  std::map<std::string, Stored, std::less<>> messages_;
  std::map<std::string, Stored, std::less<>> terms_;
};

}  // namespace zelt::i18n
