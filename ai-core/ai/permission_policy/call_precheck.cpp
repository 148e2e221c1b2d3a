#include "ai/permission_policy/call_precheck.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/session/delegation/round/round_guards.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/tool_path.hpp"
#include "base/utf8.hpp"

namespace zelt::permission_policy {
namespace {

using Json = nlohmann::json;

std::optional<std::string> string_arg(const Json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::filesystem::path> admitted(std::string_view raw, const tools::ToolContext& context) {
  const std::optional<std::filesystem::path> active =
      context.editor_buffer_path ? std::optional<std::filesystem::path>(*context.editor_buffer_path) : std::nullopt;
  auto path = tools::resolve_tool_path(raw, tools::context_config(context), active);
  if (!path) return std::nullopt;
  return *path;
}

}  // namespace

std::optional<tools::PendingChangePreview> precheck_edit_call(std::string_view tool, const Json& args,
                                                              const tools::ToolContext& context) {
  const auto path = string_arg(args, "path");
  if (!path) return std::nullopt;
  const auto old_string = string_arg(args, "old_string");
  const auto new_string = string_arg(args, "new_string");
  const auto content = string_arg(args, "content");

  if (old_string && new_string && !content) {
    const auto resolved = admitted(*path, context);
    if (!resolved) return std::nullopt;
    const std::string text = tools::read_text_or_empty(*resolved);
    std::uint64_t count = 0;
    std::string updated;
    std::size_t from = 0;
    if (!old_string->empty()) {
      for (std::size_t at; (at = text.find(*old_string, from)) != std::string::npos; from = at + old_string->size()) {
        updated.append(text, from, at - from);
        updated += *new_string;
        ++count;
      }
    }
    if (count == 0) return std::nullopt;
    updated.append(text, from, std::string::npos);
    const auto expected = args.find("expected_occurrences");
    // An unsigned integer, however the value was made (parsed text keeps non-negative numbers
    // unsigned; a value built in code may hold them signed).
    const bool unsigned_count = expected != args.end() && expected->is_number_integer() &&
                                (expected->is_number_unsigned() || expected->get<std::int64_t>() >= 0);
    if (unsigned_count && expected->get<std::uint64_t>() != count) return std::nullopt;
    return tools::build_edit_change_preview(tool, *resolved, text, std::move(updated), count);
  }
  if (content && !old_string && !new_string) {
    const auto resolved = admitted(*path, context);
    if (!resolved) return std::nullopt;
    return tools::build_write_change_preview(tool, *resolved, *content);
  }
  return std::nullopt;
}

std::vector<std::string> tool_call_read_keys(std::span<const chat::ToolCall> calls) {
  return delegation::read_targets_of_calls(calls);
}

}  // namespace zelt::permission_policy
