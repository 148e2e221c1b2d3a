#include "ai/agent_org/org_checks.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace zelt::agent_org {

namespace {

bool is_secret_field_name(std::string_view key) {
  static constexpr std::array<std::string_view, 7> kExact = {"token",    "secret",   "apikey",     "secrets",
                                                             "api_key",  "password", "private_key"};
  const std::string lower = base::to_unicode_lower(key);
  return std::ranges::find(kExact, lower) != kExact.end() || lower.find("secret") != std::string::npos ||
         lower.find("password") != std::string::npos;
}

std::expected<void, std::string> check_secret_fields_at(const nlohmann::json& value, const std::string& path) {
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto checked = check_secret_fields_at(value[i], fmt::format("{}{}.", path, i));
      if (!checked) return checked;
    }
  } else if (value.is_object()) {
    // The parsed object keeps its keys in byte order, which is the order of the walk.
    for (const auto& [key, member] : value.items()) {
      if (is_secret_field_name(key))
        return std::unexpected(
            fmt::format("org 定义不得包含密钥字段 `{}{}`；请改用 vault/{{{{secret:...}}}} 引用", path, key));
      auto checked = check_secret_fields_at(member, fmt::format("{}{}.", path, key));
      if (!checked) return checked;
    }
  }
  return {};
}

std::string_view string_member(const nlohmann::json& item, std::string_view key) {
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
}

}  // namespace

bool has_approve_right(std::span<const std::string> rights) {
  return std::find(rights.begin(), rights.end(), "approve") != rights.end();
}

bool is_org_folder(const std::filesystem::path& entry) {
  std::error_code error;
  return std::filesystem::is_regular_file(entry / "org.json", error);
}

std::optional<std::string> org_folder_id(const std::filesystem::path& entry) {
  if (!is_org_folder(entry)) return std::nullopt;
  return base::decode_utf8_lossy(entry.filename().native());
}

std::expected<void, std::string> check_org_secret_fields(const nlohmann::json& definition) {
  return check_secret_fields_at(definition, "");
}

std::size_t count_execution_roles(std::span<const OrgRole> roles) {
  static constexpr std::array<std::string_view, 3> kShellTools = {"bg_shell", "terminal_command", "run_shell_command"};
  return static_cast<std::size_t>(std::ranges::count_if(roles, [](const OrgRole& role) {
    if (std::ranges::find(role.capabilities, "execute") != role.capabilities.end()) return true;
    return std::ranges::any_of(role.tools, [](const std::string& tool) {
      return std::ranges::find(kShellTools, tool) != kShellTools.end();
    });
  }));
}

bool is_open_work_status(std::string_view status) {
  return status != "done" && status != "failed" && status != "cancelled";
}

std::optional<std::string> reference_line(const nlohmann::json& item) {
  std::string line;
  if (item.is_string()) {
    line = base::trim_unicode_space(item.get_ref<const std::string&>());
  } else if (item.is_object()) {
    line = string_member(item, "title");
    const std::string_view url = string_member(item, "url");
    const std::string_view date = string_member(item, "date");
    if (!url.empty()) {
      if (!line.empty()) line += " — ";
      line += url;
    }
    if (!date.empty()) line += fmt::format("（{}）", date);
    line = base::trim_unicode_space(line);
  }
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace zelt::agent_org
