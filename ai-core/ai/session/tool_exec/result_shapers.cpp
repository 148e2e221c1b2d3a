#include "ai/session/tool_exec/result_shapers.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/tool_catalog/registry/tool_classes.hpp"
#include "base/text_truncate.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::size_t kSourcePathBytes = 160;
constexpr std::size_t kInteractiveBudget = 8000;
constexpr std::size_t kScheduledBudget = 3500;
constexpr std::size_t kFoldMinChars = 2000;

enum class CutMode { HeadAndTail, HeadOnly };

struct CutRow {
  std::string_view tool;
  CutMode mode;
};

constexpr std::array<CutRow, 14> kCutTable{{
    {"git", CutMode::HeadOnly},
    {"search", CutMode::HeadAndTail},
    {"bg_shell", CutMode::HeadAndTail},
    {"database", CutMode::HeadAndTail},
    {"mcp_call", CutMode::HeadAndTail},
    {"read_logs", CutMode::HeadAndTail},
    {"read_file", CutMode::HeadOnly},
    {"fetch_url", CutMode::HeadOnly},
    {"web_search", CutMode::HeadOnly},
    {"copy_website", CutMode::HeadOnly},
    {"download_file", CutMode::HeadOnly},
    {"get_diagnostics", CutMode::HeadAndTail},
    {"run_shell_command", CutMode::HeadAndTail},
    {"run_project_tests", CutMode::HeadAndTail},
}};

const CutRow* cut_row(std::string_view tool) {
  for (const auto& row : kCutTable)
    if (row.tool == tool) return &row;
  return nullptr;
}

// Lines as a line iterator counts them: a final line without a line feed counts, a trailing line
// feed adds none.
std::size_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return feeds + (text.back() == '\n' ? 0 : 1);
}

// The last `count` characters of `text`.
std::string_view suffix_chars(std::string_view text, std::size_t total, std::size_t count) {
  const auto head = base::prefix_chars(text, total - std::min(total, count));
  return text.substr(head.size());
}

}  // namespace

std::string describe_result_source(std::string_view tool_name, const nlohmann::json& arguments) {
  if (tool_name == "bg_shell" || tool_name == "terminal_command" || tool_name == "run_shell_command")
    return fmt::format("{} 命令", tool_name);
  if (arguments.is_object()) {
    const auto path = arguments.find("path");
    if (path != arguments.end() && path->is_string() && !path->get_ref<const std::string&>().empty())
      return fmt::format("{} {}", tool_name,
                         base::truncate_with_note(path->get_ref<const std::string&>(), kSourcePathBytes));
    const auto paths = arguments.find("paths");
    if (paths != arguments.end() && paths->is_array() && !paths->empty()) {
      const auto& first = paths->front();
      const std::string first_text = first.is_string() ? first.get<std::string>() : first.dump();
      const auto shown = base::truncate_with_note(first_text, kSourcePathBytes);
      if (paths->size() > 1) return fmt::format("{} {} 等 {} 个文件", tool_name, shown, paths->size());
      return fmt::format("{} {}", tool_name, shown);
    }
  }
  return std::string(tool_name);
}

void mask_text_secrets(std::string& text, const secret_guard::SecretGuardConfig& config) {
  // The secret guard's one pipeline: off, empty or nothing secret-looking leaves the text; else the
  // level-1 detector (when it may register) and then the known-value masking.
  if (text.empty() || !config.enabled || !secret_guard::looks_like_secret(text)) return;
  text = secret_guard::redact_text_with_options(text, config);
}

std::string guard_tool_result_secrets(const secret_guard::SecretGuardConfig& config, bool scheduled_task,
                                      std::string_view tool_name, const nlohmann::json& arguments,
                                      std::string text) {
  const bool external = tools::tool_brings_external_content(tool_name);
  const auto source = describe_result_source(tool_name, arguments);
  {
    // Outside content is masked but never vaulted (it is not the user's secret to keep).
    const auto scope = secret_guard::secret_scope_guard(source, external);
    mask_text_secrets(text, config);
  }
  const auto* row = cut_row(tool_name);
  const std::size_t limit = scheduled_task ? kScheduledBudget : kInteractiveBudget;
  if (row == nullptr || text.size() <= limit) return text;
  const std::size_t total = base::count_chars(text);
  if (total <= limit) return text;
  const std::size_t lines = count_lines(text);
  if (row->mode == CutMode::HeadOnly)
    return fmt::format("{}\n\n…（结果已截断：共 {} 行，{} 字符。如需完整内容，请用更精确的搜索条件或指定行范围重新读取。）",
                       base::prefix_chars(text, limit), lines, total);
  const std::size_t head = limit * 2 / 5;
  const std::size_t tail = limit - head;
  return fmt::format(
      "{}\n\n…（中间省略 {} 字符：共 {} 行，{} 字符。尾部保留退出码与错误信息；需要完整内容请缩小输出范围重跑。）\n\n{}",
      base::prefix_chars(text, head), total - limit, lines, total, suffix_chars(text, total, tail));
}

std::string fold_repeated_tool_result(const std::vector<chat::ChatMessage>& history, std::string_view tool_name,
                                      std::string text) {
  const std::size_t chars = base::count_chars(text);
  if (chars < kFoldMinChars || history.empty()) return text;
  for (const auto& message : history) {
    if (message.role != "tool") continue;
    const auto* content = message.content_text();
    if (content == nullptr || content->size() != text.size() || *content != text) continue;
    log::info("ai.tool", fmt::format("跨轮重复结果已折叠（省 {} 字符）", chars));
    return fmt::format("…（`{}` {}（{} 字符），已省略不重复占用上下文；需要查看请直接引用上文那份。）", tool_name,
                       "本次结果与上下文中已有的一份完全相同", chars);
  }
  return text;
}

}  // namespace zelt::session
