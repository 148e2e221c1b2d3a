#include "ai/tool_write/notebook_file_tool.hpp"

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/tool_write/write_file_tool.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/tool_permission.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

struct Kernel {
  std::array<std::string_view, 2> names;
  std::string_view name;
  std::string_view display_name;
};

constexpr std::array<Kernel, 10> kKernels = {{
    {{"python", "py"}, "python3", "Python 3"},
    {{"javascript", "js"}, "javascript", "JavaScript"},
    {{"typescript", "ts"}, "typescript", "TypeScript"},
    {{"rust", ""}, "rust", "Rust"},
    {{"powershell", "pwsh"}, "powershell", "PowerShell"},
    {{"csharp", "cs"}, ".net-csharp", "C#"},
    {{"java", ""}, "java", "Java"},
    {{"sql", ""}, "sql", "SQL"},
    {{"bash", "sh"}, "bash", "Bash"},
    {{"r", ""}, "ir", "R"},
}};

constexpr std::array<std::string_view, 6> kCodeKinds = {"code", "python", "javascript", "js", "sql", "rust"};
constexpr std::array<std::string_view, 3> kMarkdownKinds = {"markdown", "md", "note"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
  for (std::string_view w : words) {
    if (w == word) return true;
  }
  return false;
}

// (kernel name, display name) of a notebook language.
std::pair<std::string, std::string> kernel_of(const std::string& language) {
  const std::string lower = base::ascii_lower(language);
  for (const Kernel& k : kKernels) {
    if (!lower.empty() && listed(k.names, lower)) return {std::string(k.name), std::string(k.display_name)};
  }
  return {language, language};
}

std::optional<std::string> trimmed_text(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = base::trim_unicode_space(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::optional<std::string> first_cell_language(const std::optional<std::string>& language, const nlohmann::json& cells) {
  if (language) return language;
  if (!cells.is_array()) return std::nullopt;
  for (const auto& cell : cells) {
    if (!cell.is_object()) continue;
    if (auto found = cell.find("language"); found != cell.end()) {
      if (auto text = trimmed_text(*found)) return text;
    }
  }
  return std::nullopt;
}

std::expected<std::string, std::string> write_notebook_file(const nlohmann::json& arguments, const ToolContext& context) {
  const config::AiConfig& config = context_config(context);
  const ToolLookup lookup = [](std::string_view name) { return lookup_tool_def(name); };
  if (!is_tool_enabled(config.permissions, "write_file", lookup))
    return std::unexpected("文件写入权限未开启：请在 AI 设置 → 权限中开启「文件写入」，或让用户手动创建 Notebook。");
  auto raw = required_str_arg(arguments, "path");
  if (!raw) return std::unexpected(std::move(raw).error());
  auto resolved = admit_tool_path(*raw, context);
  if (!resolved) return std::unexpected(std::move(resolved).error());
  const fs::path path = std::move(*resolved);
  if (base::ascii_lower(path.extension().string()) != ".ipynb")
    return std::unexpected("notebook create 的 path 必须是 `.ipynb` 文件");
  std::error_code ec;
  const auto overwrite = arguments.find("overwrite");
  const bool may_overwrite = overwrite != arguments.end() && overwrite->is_boolean() && overwrite->get<bool>();
  if (fs::exists(path, ec) && !may_overwrite)
    return std::unexpected(fmt::format(
        "Notebook 已存在：{}。如需覆盖请传 overwrite=true；如需修改已有文件请先用 read_file 读取。", path.string()));
  const auto cells_arg = arguments.find("cells");
  if (cells_arg == arguments.end() || !cells_arg->is_array() || cells_arg->empty())
    return std::unexpected("notebook create 需要非空的 cells 数组");

  nlohmann::json cells = nlohmann::json::array();
  for (std::size_t i = 0; i < cells_arg->size(); ++i) {
    const nlohmann::json& cell = (*cells_arg)[i];
    const auto source = cell.is_object() ? cell.find("source") : cell.end();
    if (!cell.is_object() || source == cell.end() || !source->is_string())
      return std::unexpected(fmt::format("cells[{}] 缺少 source", i));
    const auto kind_arg = cell.find("kind");
    const std::string kind =
        kind_arg != cell.end() && kind_arg->is_string() ? base::ascii_lower(kind_arg->get<std::string>()) : "code";
    const bool code = listed(kCodeKinds, kind);
    if (!code && !listed(kMarkdownKinds, kind))
      return std::unexpected(fmt::format("cells[{}].kind 不支持：{}（可用 code / markdown）", i, kind));
    nlohmann::json metadata = nlohmann::json::object();
    if (auto language = cell.find("language"); language != cell.end() && language->is_string())
      metadata["language"] = *language;
    nlohmann::json built = {{"cell_type", code ? "code" : "markdown"}, {"metadata", metadata}, {"source", *source}};
    if (code) {
      built["execution_count"] = nullptr;
      built["outputs"] = nlohmann::json::array();
    }
    cells.push_back(std::move(built));
  }

  std::optional<std::string> given;
  if (auto language = arguments.find("language"); language != arguments.end()) given = trimmed_text(*language);
  const std::string language = first_cell_language(given, *cells_arg).value_or("python");
  const auto [kernel_name, display_name] = kernel_of(language);
  const nlohmann::json document = {
      {"cells", cells},
      {"metadata",
       {{"kernelspec", {{"display_name", display_name}, {"language", language}, {"name", kernel_name}}},
        {"language_info", {{"name", language}}}}},
      {"nbformat", 4},
      {"nbformat_minor", 5},
  };
  std::string text;
  try {
    text = document.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(fmt::format("序列化 Notebook 失败：{}", e.what()));
  }

  nlohmann::json write_arguments = {{"path", path.string()}, {"content", text}};
  for (const char* key : {"why_outside", "what_changes", "rollback"}) {
    if (auto found = arguments.find(key); found != arguments.end()) write_arguments[key] = *found;
  }
  auto written = write_file_tool(write_arguments, context);
  if (!written) return std::unexpected(std::move(written).error());
  return replies_in_english(config)
             ? fmt::format("✅ Created notebook: {} ({} cells, {})\n{}", path.string(), cells.size(), language, *written)
             : fmt::format("✅ 已创建 Notebook：{}（{} 个单元格，{}）\n{}", path.string(), cells.size(), language, *written);
}

}  // namespace zelt::tools
