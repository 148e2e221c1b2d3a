#include "ai/tool_verify/write_level.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "ai/permissions/shell_write_targets.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::verify {
namespace {

constexpr std::array<std::string_view, 31> kSourceExtensions = {
    "rs", "go", "java", "js", "ts", "tsx", "jsx", "c", "cc", "cpp", "h", "hpp", "cs", "php", "rb", "kt",
    "swift", "scala", "lua", "dart", "py", "m", "mm", "r", "pl", "ex", "exs", "hs", "zig", "vue", "svelte"};
constexpr std::array<std::string_view, 7> kScriptExtensions = {"sh", "bash", "zsh", "sql", "ps1", "bat", "cmd"};
constexpr std::array<std::string_view, 8> kConfigExtensions = {"json", "yaml", "toml", "conf",
                                                               "yml",  "env",  "ini",  "cfg"};
constexpr std::array<std::string_view, 12> kDocExtensions = {"md",  "txt", "rst",  "tex",  "csv",      "tsv",
                                                             "htm", "org", "adoc", "html", "markdown", "asciidoc"};
constexpr std::array<std::string_view, 17> kToolingExtensions = {"r",   "py",  "js",  "ts",  "rb", "pl",
                                                                 "sh",  "tsx", "jsx", "php", "lua", "zsh",
                                                                 "ps1", "bat", "cmd", "sql", "bash"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

// The lower-cased extension of the final component; empty when there is none.
std::string lower_extension(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const auto ext = name.substr(dot + 1);
  if (!base::is_valid_utf8(ext)) return {};
  return base::ascii_lower(ext);
}

const nlohmann::json* member(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(key);
  return it == arguments.end() ? nullptr : &*it;
}

std::string_view trim_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace

WriteLevel classify_written_file_kind(std::string_view path, TestCommand test_command) {
  const auto ext = lower_extension(path);
  if (ext.empty()) return WriteLevel::Asset;
  if (listed(kSourceExtensions, ext)) return test_command == TestCommand::Present ? WriteLevel::Code : WriteLevel::Script;
  if (listed(kScriptExtensions, ext)) return WriteLevel::Script;
  if (listed(kConfigExtensions, ext)) return WriteLevel::Config;
  if (listed(kDocExtensions, ext)) return WriteLevel::Doc;
  return WriteLevel::Asset;
}

WriteLevel write_needs_verification(std::string_view path, TestCommand test_command,
                                    std::span<const std::string> tooling_prefixes) {
  if (listed(kToolingExtensions, lower_extension(path)) && path_under_any_prefix(path, tooling_prefixes))
    return WriteLevel::Script;
  return classify_written_file_kind(path, test_command);
}

std::string normalize_path_text(std::string_view path) {
  std::string out = base::ascii_lower(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool path_under_any_prefix(std::string_view path, std::span<const std::string> prefixes) {
  const auto normalised = normalize_path_text(path);
  for (const auto& raw : prefixes) {
    const auto prefix = normalize_path_text(trim_slashes(base::trim_unicode_space(raw)));
    if (prefix.empty()) continue;
    if (normalised.starts_with(prefix + "/") || normalised.find("/" + prefix + "/") != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> tool_call_target_path(std::string_view tool_name, const nlohmann::json& arguments) {
  const auto name = tools::normalize_legacy_tool_name(tool_name);
  bool writes = name == "write_file";
  if (!writes) {
    if (const auto def = tools::lookup_tool_def(name); def && def->builtin())
      writes = def->builtin()->kind == tools::ToolKind::Write;
  }
  if (!writes) return std::nullopt;
  const auto* target = member(arguments, "path");
  if (!target) target = member(arguments, "file");
  if (!target || !target->is_string() || target->get_ref<const std::string&>().empty()) return std::nullopt;
  return target->get<std::string>();
}

std::uint64_t count_text_lines(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  if (text.back() != '\n') ++lines;
  return lines;
}

std::uint64_t count_changed_lines(std::string_view tool_name, const nlohmann::json& arguments) {
  if (!tool_call_target_path(tool_name, arguments)) return 0;
  if (const auto* content = member(arguments, "content"); content && content->is_string())
    return count_text_lines(content->get_ref<const std::string&>());
  if (const auto* added = member(arguments, "new_string"); added && added->is_string()) {
    if (const auto n = count_text_lines(added->get_ref<const std::string&>()); n > 0) return n;
  }
  if (const auto* removed = member(arguments, "old_string"); removed && removed->is_string())
    return count_text_lines(removed->get_ref<const std::string&>());
  return 0;
}

std::vector<std::string> shell_write_targets_of_call(std::string_view tool_name, const nlohmann::json& arguments) {
  const auto name = tools::normalize_legacy_tool_name(tool_name);
  if (name != "bg_shell" && name != "terminal_command" && name != "run_shell_command") return {};
  const auto* command = member(arguments, "command");
  if (!command || !command->is_string()) return {};
  return permissions::check_shell_write_targets(command->get_ref<const std::string&>()).targets;
}

}  // namespace zelt::verify
