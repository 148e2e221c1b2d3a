#include "ai/builtin_tools/log_reading.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/tool_context.hpp"
#include "base/text_case.hpp"
#include "log/log.hpp"

namespace zelt::tools::builtin {
namespace {

constexpr std::uint64_t kDefaultLines = 100;
constexpr std::uint64_t kMostLines = 500;

struct LogKind {
  std::string_view word;
  std::string_view label;
  std::filesystem::path (*path)();
  std::vector<std::string> (*tail)(std::size_t);
};

constexpr LogKind kLogKinds[] = {
    {"main", "运行日志", log::main_log_path, log::read_main_log_tail},
    {"chat", "IDE 聊天审计", log::chat_log_path, log::read_chat_log_tail},
};

}  // namespace

std::expected<std::string, std::string> read_log_tool(const nlohmann::json& arguments) {
  const std::string file = optional_str_arg(arguments, "file").value_or("main");
  const auto kind = std::find_if(std::begin(kLogKinds), std::end(kLogKinds),
                                 [&](const LogKind& k) { return k.word == file; });
  if (kind == std::end(kLogKinds))
    return std::unexpected(fmt::format("未知日志 `{}`：file 只接受 main（运行日志）/ chat（IDE 聊天审计）", file));
  std::uint64_t lines = optional_count_arg(arguments, "lines").value_or(kDefaultLines);
  lines = std::clamp<std::uint64_t>(lines, 1, kMostLines);
  const std::string filter = trimmed_str_arg(arguments, "filter");

  const std::filesystem::path path = kind->path();
  const std::vector<std::string> tail = kind->tail(kLogTailLines);
  if (tail.empty())
    return fmt::format("{}暂无内容：{}（文件不存在或尚未写入；首次运行属正常）。", kind->label, path.string());

  std::vector<const std::string*> matches;
  const std::string lower_filter = base::unicode_lower(filter);
  for (const auto& line : tail)
    if (filter.empty() || base::unicode_lower(line).find(lower_filter) != std::string::npos) matches.push_back(&line);

  const std::uint64_t shown = std::min<std::uint64_t>(matches.size(), lines);
  std::string header = fmt::format("{} · {} · 尾部 {} 行", kind->label, path.string(), tail.size());
  std::error_code ec;
  if (const auto size = std::filesystem::file_size(path, ec); !ec) header += fmt::format(" · 文件 {} KB", size / 1024);
  if (!filter.empty())
    header += fmt::format(" · 匹配 `{}` 的 {} 条，显示最后 {}", filter, matches.size(), shown);
  else
    header += fmt::format(" · 显示最后 {}", shown);

  // Newest first while they fit; the first line that does not fit ends the selection.
  std::vector<const std::string*> taken;
  std::size_t bytes = 0;
  for (auto it = matches.rbegin(); it != matches.rend() && taken.size() < lines; ++it) {
    if (bytes + (*it)->size() >= kLogOutputBudget) break;
    bytes += (*it)->size() + 1;
    taken.push_back(*it);
  }
  if (taken.empty()) return matches.empty() ? header : header + "\n（匹配到的行都超长，已略去）";
  std::string out = header;
  out += '\n';
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    if (it != taken.rbegin()) out += '\n';
    out += **it;
  }
  return out;
}

}  // namespace zelt::tools::builtin
