// Reading the parse result into the command record: typed access to the resolved values of one
// command, and the choice of a record variant by subcommand name. The failures guard the agreement
// between the tree and the record; after a successful parse they cannot occur.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli/command_parser.hpp"
#include "base/error.hpp"

namespace zelt::cli {

// Reads the fields of one command in declaration order. The first field that needs a value and
// has none is remembered; `finish` then fails with "the following required argument was not
// provided: {id}".
class FieldReader {
 public:
  explicit FieldReader(const ParsedCommand& command) : command_(command) {}

  bool flag(std::string_view id);
  std::string text(std::string_view id);
  std::optional<std::string> optional_text(std::string_view id);
  std::filesystem::path path(std::string_view id);
  std::optional<std::filesystem::path> optional_path(std::string_view id);
  std::vector<std::string> texts(std::string_view id);
  std::uint64_t number(std::string_view id);
  std::optional<std::uint32_t> optional_u32(std::string_view id);

  template <typename T>
  Result<T> finish(T value) const {
    if (error_) return std::unexpected(*error_);
    return value;
  }

 private:
  const ParsedArg* find(std::string_view id) const;
  void missing(std::string_view id);

  const ParsedCommand& command_;
  std::optional<Error> error_;
};

// One record variant that a subcommand name selects.
template <typename Variant>
struct VariantRow {
  std::string_view name;
  Result<Variant> (*read)(const ParsedCommand&);
};

inline constexpr std::string_view kSubcommandRequired =
    "a subcommand is required but one was not provided";

// The variant of the chosen subcommand of `parent`, or the conversion error for none chosen or an
// unknown name.
template <typename Variant>
Result<Variant> read_subcommand(const ParsedCommand& parent, std::span<const VariantRow<Variant>> rows) {
  if (!parent.subcommand) return std::unexpected(Error(std::string(kSubcommandRequired)));
  for (const auto& row : rows)
    if (row.name == parent.subcommand->name) return row.read(*parent.subcommand);
  return std::unexpected(Error::format("the subcommand '{}' wasn't recognized", parent.subcommand->name));
}

// As `read_subcommand`, but no chosen subcommand gives an empty result.
template <typename Variant>
Result<std::optional<Variant>> read_optional_subcommand(const ParsedCommand& parent,
                                                        std::span<const VariantRow<Variant>> rows) {
  if (!parent.subcommand) return std::optional<Variant>();
  auto v = read_subcommand(parent, rows);
  if (!v) return std::unexpected(v.error());
  return std::optional<Variant>(std::move(*v));
}

}  // namespace zelt::cli
