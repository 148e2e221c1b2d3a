#include "ai/tool_catalog/execute/checkpoint_tool.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/tool_context.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {

namespace {

constexpr std::array<std::string_view, 5> kActions = {"create", "list", "preview", "restore", "cleanup"};

nlohmann::json boolean_or_null(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_boolean()) return nullptr;
  return *it;
}

nlohmann::json count_or_null(const nlohmann::json& arguments, std::string_view key) {
  if (const auto count = optional_count_arg(arguments, key)) return *count;
  return nullptr;
}

}  // namespace

std::expected<std::string, std::string> checkpoint_tool_request(const nlohmann::json& arguments) {
  const std::string given = optional_str_arg(arguments, "action").value_or(std::string());
  const std::string action(base::trim_unicode_space(given));
  if (action.empty()) return std::unexpected(std::string("checkpoint 缺少 action（create / list / preview / restore / cleanup）"));
  if (std::find(kActions.begin(), kActions.end(), action) == kActions.end())
    return std::unexpected(
        fmt::format("checkpoint 没有 action=\"{}\"（create / list / preview / restore / cleanup）", action));

  nlohmann::json packed = {
      {"label", optional_str_arg(arguments, "label").value_or(std::string())},
      {"notes", optional_str_arg(arguments, "notes").value_or(std::string())},
      {"id", optional_str_arg(arguments, "id").value_or(std::string())},
      {"force", true_flag_arg(arguments, "force")},
      {"keep", count_or_null(arguments, "keep")},
      {"max_age_days", count_or_null(arguments, "max_age_days")},
      {"include_manual", boolean_or_null(arguments, "include_manual")},
      {"dry_run", boolean_or_null(arguments, "dry_run")},
  };
  std::string body;
  try {
    body = packed.dump();
  } catch (const nlohmann::json::exception&) {
    // A label or note that is not UTF-8 cannot be written; the action still runs on its defaults.
    body = "{}";
  }
  return fmt::format("{}{}\n{}", kCheckpointMarker, action, body);
}

}  // namespace zelt::tools
