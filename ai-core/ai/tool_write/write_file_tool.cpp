#include "ai/tool_write/write_file_tool.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/permissions/planner_scope.hpp"
#include "ai/permissions/write_guard.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/execute/file_backups.hpp"
#include "ai/tool_catalog/execute/instruction_file_guard.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/execute/work_root.hpp"
#include "ai/tool_write/notebook_file_tool.hpp"
#include "ai/tool_catalog/execute/write_leases.hpp"
#include "base/file_bytes.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "task-governor/governor.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWriteFileToolLog = "ai.tool";
constexpr std::size_t kMaxPlaceholderChars = 64;
constexpr std::size_t kListedPlaceholders = 5;

// The first 80 characters of `text` on one line, for log lines.
std::string preview(std::string_view text) {
  std::string out(base::prefix_chars(text, 80));
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

std::size_t count_occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

std::string replace_all(std::string_view text, std::string_view needle, std::string_view replacement) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + needle.size();
  }
  out.append(text.substr(from));
  return out;
}

// Takes both leases. An interactive writer that waits in vain pre-empts one background task run
// and waits once more: the workspace lease does that for every interactive caller (shell calls
// too), so it is not repeated here.
std::expected<WriteLeases, std::string> take_leases(const std::optional<fs::path>& work_root, const fs::path& path,
                                                    bool english) {
  const bool background = governor::in_background_task();
  const std::chrono::seconds timeout(background ? 60 : 2);
  auto leases = acquire_write_leases(work_root, path, timeout, !background);
  if (leases) return std::move(*leases);
  return std::unexpected(
      english ? fmt::format("File `{}` or the workspace is being written by another writer ({}s timeout). Retry later to "
                            "avoid clobbering it.",
                            path.string(), timeout.count())
              : fmt::format("文件「{}」或工作区正在被另一写入方占用（等待 {}s 超时）。请稍后重试，避免覆盖对方写入。",
                            path.string(), timeout.count()));
}

// The four rules before a write, in order; the first refusal.
std::optional<std::string> refuse_write(const fs::path& path, const nlohmann::json& arguments,
                                        const ToolContext& context, const std::optional<fs::path>& project_root,
                                        const std::optional<fs::path>& work_root) {
  const config::AiConfig& config = context_config(context);
  if (auto refused = check_instruction_file_write(path, project_root, optional_str_arg(arguments, "content")))
    return refused;
  if (auto refused = permissions::check_file_write_target(path.string(), work_root, &config.external_write_guard,
                                                          arguments))
    return refused;
  if (auto refused = check_write_roots(config, path)) return refused;
  if (work_root) return permissions::check_planner_write_scope(path, *work_root, context.planner_write_scope);
  return std::nullopt;
}

struct ModeDone {
  std::string text;
  WriteDone written;
};

std::expected<ModeDone, std::string> write_fragment(const fs::path& path, const std::string& old_supplied,
                                                    const std::string& new_supplied, const nlohmann::json& arguments,
                                                    const std::optional<fs::path>& project_root, bool english) {
  const std::string old_text = secret_guard::expand_secret_references(old_supplied);
  const std::string new_text = secret_guard::expand_secret_references(new_supplied);
  if (old_text.empty())
    return std::unexpected(
        english ? "old_string must not be empty (replacing the empty string inserts everywhere). Re-read the file and "
                  "provide a non-empty fragment"
                : "old_string 不能为空（空串替换会把内容插入全文每个位置）。请重新读取文件后提供非空片段");
  const auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes || !base::is_valid_utf8(**bytes)) {
    const std::string why = !bytes ? bytes.error().message : !*bytes ? "文件不存在" : "不是有效的 UTF-8 文本";
    return std::unexpected(fmt::format("无法读取 {}: {}", path.string(), why));
  }
  const std::string& current = **bytes;
  const std::size_t count = count_occurrences(current, old_text);
  if (count == 0) {
    const std::string_view shown = base::prefix_chars(old_supplied, 60);
    return std::unexpected(english ? fmt::format("The fragment to replace was not found (the file may have changed). "
                                                 "First 60 chars of old_string: «{}». Re-read the file and retry",
                                                 shown)
                                   : fmt::format("文件中未找到要替换的片段（文件可能已被修改）。old_string 前 60 字符: «{}»。"
                                                 "请重新读取文件后重试",
                                                 shown));
  }
  if (auto expected = optional_count_arg(arguments, "expected_occurrences"); expected && *expected != count)
    return std::unexpected(
        english ? fmt::format("old_string appears {} times but expected_occurrences={}. Verify and retry", count, *expected)
                : fmt::format("old_string 在文件中出现 {} 次，但 expected_occurrences={}。请核实后重试", count, *expected));
  const std::string updated = replace_all(current, old_text, new_text);
  log::info(kWriteFileToolLog,
            fmt::format("write_file 片段替换: {} (替换 {} 处, 新内容预览: {})", path.string(), count, preview(new_supplied)));
  auto written = write_patch(path, updated, project_root,
                             ChangeNote{"write_file", fmt::format("片段替换 {} 处", count), count, {}});
  if (!written) return std::unexpected(std::move(written).error());
  return ModeDone{english ? fmt::format("Replaced {} fragment(s) and wrote {}", count, path.string())
                          : fmt::format("已替换 {} 处片段并写入 {}", count, path.string()),
                  *written};
}

std::expected<ModeDone, std::string> write_content(const fs::path& path, const nlohmann::json& arguments,
                                                   const std::optional<fs::path>& project_root, bool english) {
  auto supplied = required_str_arg(arguments, "content");
  if (!supplied) return std::unexpected(std::move(supplied).error());
  log::info(kWriteFileToolLog, fmt::format("待写入文件: {} · 内容预览: {}", path.string(), preview(*supplied)));
  const std::string content = secret_guard::expand_secret_references(*supplied);
  const auto append = arguments.find("append");
  if (append != arguments.end() && append->is_boolean() && append->get<bool>()) {
    auto written = write_append(path, content, project_root, ChangeNote{"write_file", "追加", 0, {}});
    if (!written) return std::unexpected(std::move(written).error());
    return ModeDone{english ? fmt::format("Appended to {}", path.string()) : fmt::format("已追加到 {}", path.string()),
                    *written};
  }
  auto written = write_overwrite(path, content, project_root, ChangeNote{"write_file", "全文覆写", 0, {}});
  if (!written) return std::unexpected(std::move(written).error());
  return ModeDone{english ? fmt::format("Wrote {}", path.string()) : fmt::format("已写入 {}", path.string()), *written};
}

// The steps after a successful write; they only add to the success text.
void after_write(const fs::path& path, const std::optional<fs::path>& project_root, std::string& text) {
  try {
    const auto services = dispatch_services();
    if (services->invalidate_file_spills) {
      const std::size_t dropped = services->invalidate_file_spills(path);
      if (dropped > 0) log::info("ai.memory", fmt::format("文件已写入，作废其外置缓存 {} 条: {}", dropped, path.string()));
    }
  } catch (...) {
    // The memory store is optional for a write: its failure stays silent.
  }
  const auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes) return;
  record_instruction_file_write(path, project_root, **bytes);
  text += segment_placeholder_note(**bytes);
}

ToolBodyOutcome from_text(std::expected<std::string, std::string> result) {
  if (result) return ToolBodyOutcome::output(std::move(*result));
  return ToolBodyOutcome::failed(std::move(result).error());
}

}  // namespace

std::string segment_placeholder_note(std::string_view text) {
  std::set<std::string_view> found;
  for (std::size_t at = text.find("@@SEG"); at != std::string_view::npos;) {
    const std::size_t close = text.find("@@", at + 5);
    if (close == std::string_view::npos) break;
    const std::string_view placeholder = text.substr(at, close + 2 - at);
    if (base::count_chars(placeholder) <= kMaxPlaceholderChars) found.insert(placeholder);
    at = text.find("@@SEG", close + 2);
  }
  if (found.empty()) return {};
  std::string listed;
  std::size_t n = 0;
  for (std::string_view placeholder : found) {
    if (n++ == kListedPlaceholders) break;
    if (!listed.empty()) listed += "、";
    listed += placeholder;
  }
  return fmt::format("\n⚠️ 文中仍有 {} 个未填充的分段占位符：{} —— 分段尚未完成，请继续用 old_string/new_string 填充后再结束。",
                     found.size(), listed);
}

std::expected<std::string, std::string> write_file_tool(const nlohmann::json& arguments, const ToolContext& context) {
  const config::AiConfig& config = context_config(context);
  const bool english = replies_in_english(config);
  auto raw = required_str_arg(arguments, "path");
  if (!raw) return std::unexpected(std::move(raw).error());
  auto resolved = admit_tool_path(*raw, context);
  if (!resolved) return std::unexpected(std::move(resolved).error());
  const fs::path path = std::move(*resolved);
  const auto work_root = config::resolve_workspace_root(config);
  const auto project_root = config::configured_project_root(config);

  auto leases = take_leases(work_root, path, english);
  if (!leases) return std::unexpected(std::move(leases).error());

  if (auto refused = refuse_write(path, arguments, context, project_root, work_root)) return std::unexpected(*refused);

  const auto old_string = arguments.find("old_string");
  const auto new_string = arguments.find("new_string");
  const bool fragment = old_string != arguments.end() && old_string->is_string() && new_string != arguments.end() &&
                        new_string->is_string();
  auto done = fragment ? write_fragment(path, old_string->get<std::string>(), new_string->get<std::string>(), arguments,
                                        project_root, english)
                       : write_content(path, arguments, project_root, english);
  if (!done) return std::unexpected(std::move(done).error());

  std::string text = std::move(done->text);
  if (done->written.change_log_error)
    text += fmt::format("\n⚠️ 文件已写入，但变更记录（.zelt-agent/changes.jsonl）未能写入：{}。不要为此重试写入。",
                        *done->written.change_log_error);
  after_write(path, project_root, text);
  return text;
}

void register_file_write_tool_bodies() {
  register_tool_body("write_file", ToolRoad::Both,
                     [](const ToolBodyCall& call) { return from_text(write_file_tool(call.arguments, call.context)); });
  register_tool_body("notebook", ToolRoad::Approved, [](const ToolBodyCall& call) {
    return from_text(write_notebook_file(call.arguments, call.context));
  });
}

}  // namespace zelt::tools
