// YAML input for the record readers (workflow files, MCP pack files): the document is turned into
// held values (mappings in document order) and read on the held road with the same rules and
// texts as JSON. Errors name the path of the node where they arose and its position:
// "nodes[2].agent_id: invalid type: integer `5`, expected a string at line 7 column 15".
//
// Scalars follow the YAML 1.2 core schema (null, true/false, integers, floats, else text); a
// quoted scalar is always text; a key followed by nothing reads as an empty list, or as absent.
// Nesting beyond 127 levels and documents that expand (through aliases) past 100,000 nodes are
// refused.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "base/record/codec.hpp"
#include "base/record/json_node.hpp"
#include "base/record/read_error.hpp"

namespace zelt::record {

class YamlDocument {
 public:
  // Parses one document; a syntax error is "message at line L column C".
  static Result<YamlDocument> parse(std::string_view text);

  YamlDocument(YamlDocument&&) noexcept;
  YamlDocument& operator=(YamlDocument&&) noexcept;
  ~YamlDocument();

  const Buffered& root() const;
  // The message of a failed read of root(), with the failing node's path and position.
  Error describe(const ReadError& error) const;

 private:
  struct Impl;
  explicit YamlDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

template <class T>
Result<T> from_yaml(std::string_view text) {
  auto doc = YamlDocument::parse(text);
  if (!doc) return std::unexpected(std::move(doc).error());
  ValueContext c;
  c.road = Road::held;
  T out{};
  if (!Codec<T>::read(c, doc->root(), out)) return std::unexpected(doc->describe(c.error));
  return out;
}

}  // namespace zelt::record
