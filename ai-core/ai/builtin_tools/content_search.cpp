#include "ai/builtin_tools/content_search.hpp"

#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/tool_context.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "base/channel.hpp"
#include "base/text_case.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::tools::builtin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kContentSearchLog = "ai.tool";
// The number every budget text names, whatever budget a test injects.
constexpr auto kBudgetSecs = kContentSearchBudget.count();
constexpr std::uint64_t kDefaultMaxResults = 30;
constexpr std::string_view kRegexMetaCharacters = "$()*+?[\\]^{|}";

constexpr std::string_view kRegexHint =
    "\n💡 query 含正则/glob 元字符，本次按**正则**匹配；要按字面量精确查找请传 `literal=true`。";
constexpr std::string_view kAbortHeader = "⏹ 搜索被用户中止 —— 以下是**部分**结果。";

struct Hit {
  std::string path;
  std::string line;
  std::string content;
};

// What follows the first "stdout:\n", cut at the first "\nstderr:\n".
std::string_view stdout_part(std::string_view text) {
  constexpr std::string_view kStdout = "stdout:\n";
  constexpr std::string_view kStderr = "\nstderr:\n";
  if (const auto at = text.find(kStdout); at != std::string_view::npos) text.remove_prefix(at + kStdout.size());
  if (const auto at = text.find(kStderr); at != std::string_view::npos) text = text.substr(0, at);
  return text;
}

Hit parse_hit_line(std::string_view line, const std::string& root_text, const fs::path& root) {
  const auto nul = line.find('\0');
  if (nul == std::string_view::npos) return {root_text, "", std::string(line)};
  std::string_view file = line.substr(0, nul);
  if (file.starts_with("./") || file.starts_with(".\\")) file.remove_prefix(2);
  const std::string_view rest = line.substr(nul + 1);
  Hit hit{(root / std::string(file)).string(), "", ""};
  if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
    hit.line = std::string(rest.substr(0, colon));
    hit.content = std::string(rest.substr(colon + 1));
  } else {
    hit.content = std::string(rest);
  }
  return hit;
}

// Reads one root's output into `hits`, stopping once `max_results` hits are held.
void collect_hits(std::string_view output, const fs::path& root, std::size_t max_results, std::vector<Hit>& hits) {
  const std::string root_text = root.string();
  std::size_t start = 0;
  while (start < output.size()) {
    const auto end = output.find('\n', start);
    std::string_view line = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? output.size() : end + 1;
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (hits.size() >= max_results) return;
    hits.push_back(parse_hit_line(line, root_text, root));
  }
}

std::string grouped_hits(const std::vector<Hit>& hits) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<const Hit*>> groups;
  for (const auto& hit : hits) {
    auto& group = groups[hit.path];
    if (group.empty()) order.push_back(hit.path);
    group.push_back(&hit);
  }
  std::string out;
  auto add_line = [&](const std::string& line) {
    if (!out.empty()) out += '\n';
    out += line;
  };
  for (const auto& path : order) {
    const auto& group = groups[path];
    if (group.size() == 1) {
      const Hit& hit = *group.front();
      add_line(hit.line.empty() ? hit.content : fmt::format("{}:{}:{}", hit.path, hit.line, hit.content));
      continue;
    }
    add_line(fmt::format("{} ({}):", path, group.size()));
    for (const Hit* hit : group)
      add_line(hit->line.empty() ? fmt::format("  {}", hit->content) : fmt::format("  {}: {}", hit->line, hit->content));
  }
  return out;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}


bool start_search_walk_thread(const std::function<void()>& body) {
  try {
    std::thread([body] {
      base::name_this_thread("search-walk");
      body();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::string slow_path(const std::vector<fs::path>& roots, const std::string& query, std::size_t max_results,
                      bool ripgrep_found, const ContentSearchDeps& deps) {
  const std::string notice =
      ripgrep_found ? "⚠️ ripgrep 快路径未成功（见日志），已回退慢速遍历；结果可能不完整。"
                    : "⚠️ 本机没有可用的 ripgrep（rg），已回退慢速遍历：更慢，且可能没扫完；「无匹配」不等于「不存在」。";
  const WalkSearchResult walked = walk_search(roots, base::unicode_lower(query), max_results, true, deps);
  const bool cancelled = current_turn_cancelled();
  std::string body;
  if (!walked.hits.empty()) {
    body = joined_lines(walked.hits);
    std::string header;
    if (cancelled) {
      body += "\n⏹ 搜索被用户中止 —— 以上是**部分**结果。";
      header = kAbortHeader;
    }
    if (walked.stuck) {
      body += fmt::format("\n⏱ （慢速遍历 {}s 没回来，可能卡在磁盘/网络盘 —— 以上是**卡住前**收到的部分结果）", kBudgetSecs);
      if (!cancelled)
        header = fmt::format("⏱ 慢速遍历 {}s 未返回、**未搜完** —— 以下是卡住前的部分结果（不是「不存在」）", kBudgetSecs);
    } else if (walked.budget_reached) {
      body += fmt::format("\n⏱ （已达 {}s 搜索上限，结果可能不完整 —— 建议缩到更具体的目录）", kBudgetSecs);
      if (!cancelled)
        header = fmt::format("⏱ 已达 {}s 搜索上限、**未搜完** —— 以下是部分结果（不是「不存在」）", kBudgetSecs);
    }
    if (!header.empty()) body = header + "\n" + body;
  } else if (cancelled) {
    body = "⏹ 搜索被用户中止（结果是部分的，**不代表不存在**）";
  } else if (walked.stuck) {
    body = fmt::format(
        "⏱ 慢速遍历 {}s 没回来（很可能卡在磁盘/网络盘的系统调用上）：**结果未知，不代表不存在** —— "
        "建议缩到更具体的子目录再搜；这台机器若装了 ripgrep，内容检索会走快路径、不再全盘遍历。",
        kBudgetSecs);
  } else if (walked.budget_reached) {
    body = ripgrep_missing_notice(ripgrep_found);
  } else {
    body = "无匹配";
  }
  return notice + "\n" + body;
}

}  // namespace

WalkSearchResult walk_search(const std::vector<fs::path>& roots, std::string lower_query, std::size_t max_results,
                             bool content, const ContentSearchDeps& deps) {
  SearchWalkQuery query{std::move(lower_query), content};
  auto matches = std::make_shared<SharedSearchMatches>();
  auto done = std::make_shared<base::Channel<bool>>();
  SearchWalkJob<SearchWalkQuery> job{roots, query, deps.budget, max_results, matches, done};
  // The walk stops at the user's abort: the thread works for the caller's turn.
  auto body = [job = std::move(job), walker = deps.walker, now = deps.now, turn = current_turn_context()]() mutable {
    ScopedTurnContext scoped(turn);
    search_walk_worker(std::move(job), walker, now);
  };
  const std::function<void()> walk = std::move(body);
  const bool started = deps.start_thread ? deps.start_thread(walk) : start_search_walk_thread(walk);
  auto copy = [&] {
    std::lock_guard lock(matches->mu);
    return matches->matches;
  };
  if (!started) {
    // The same walk on the calling thread; its end is not known to be complete.
    walk();
    return {copy(), true, false};
  }
  auto message = done->receive_for(deps.budget);
  if (message) return {copy(), *message, false};
  return {copy(), true, true};
}

std::string format_failed_roots(const std::vector<std::string>& failed) {
  std::string joined;
  for (std::size_t i = 0; i < failed.size() && i < 3; ++i) {
    if (i > 0) joined += "、";
    joined += failed[i];
  }
  if (failed.size() > 3) return fmt::format("{} 等 {} 个", joined, failed.size());
  return joined;
}

std::string ripgrep_missing_notice(bool ripgrep_found) {
  if (ripgrep_found)
    return fmt::format("⏱ 搜索达到 {}s 上限、未找到匹配（目录过大或匹配稀少）。建议缩到更具体的目录。", kBudgetSecs);
  return fmt::format(
      "⏱ **本机未安装 ripgrep（rg）**，搜索走的是暴力遍历，{}s 内没扫完 ⇒ **「无匹配」不可信**（不是「不存在」）。"
      "两条可行路径：① 缩到更具体的子目录再搜；② 已知文件名时用 `search(action=files)` 或直接 `read_file`。"
      "要根治需用户安装 ripgrep。",
      kBudgetSecs);
}

std::expected<std::string, std::string> search_in_roots(const nlohmann::json& arguments,
                                                        const std::vector<fs::path>& roots,
                                                        const ContentSearchDeps& deps) {
  auto query = required_str_arg(arguments, "query");
  if (!query) return std::unexpected(std::move(query.error()));
  const std::uint64_t max_results = optional_count_arg(arguments, "max_results").value_or(kDefaultMaxResults);
  const bool literal = arguments.is_object() && arguments.contains("literal") && arguments["literal"] == true;
  const bool regex_hint = !literal && query->find_first_of(kRegexMetaCharacters) != std::string::npos;
  const std::string_view hint = regex_hint ? kRegexHint : std::string_view();

  const std::string ripgrep = find_ripgrep(deps.ripgrep);
  const bool ripgrep_found = fs::path(ripgrep).is_absolute();
  const auto deadline = deps.now() + deps.budget;

  std::vector<Hit> hits;
  std::vector<std::string> failed;
  std::optional<std::string> first_error;
  for (const auto& root : roots) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    const auto now = deps.now();
    if (now >= deadline) {
      if (!first_error) first_error = fmt::format("预算用尽（{}s）", kBudgetSecs);
      failed.push_back(root.string());
      continue;
    }
    base::ProcessCommand command = base::hidden_command(ripgrep);
    command.working_dir = root;
    if (literal) command.arg("--fixed-strings");
    for (const char* a : {"--line-number", "--no-heading", "--null", "--color", "never", "--max-filesize", "512K", "-m"})
      command.arg(a);
    command.arg(std::to_string(max_results)).arg("-e").arg(*query).arg(".");
    auto ran = deps.run(std::move(command), deadline - now, fmt::format("rg -e {} .", *query));
    if (!ran) {
      if (!first_error) first_error = std::move(ran.error());
      failed.push_back(root.string());
      continue;
    }
    collect_hits(stdout_part(*ran), root, max_results, hits);
    if (hits.size() >= max_results) break;
  }

  if (first_error) {
    const std::string line =
        fmt::format("搜索快路径失败 {} 个根（首个错误：{}）：{}；{}", failed.size(), *first_error, format_failed_roots(failed),
                    hits.empty() ? "全部失败 ⇒ 回退慢速遍历" : "其余根的结果照常返回，可能不全");
    if (deps.warn)
      deps.warn(line);
    else
      log::warn(kContentSearchLog, line);
  }
  if (!hits.empty()) {
    std::string text = grouped_hits(hits);
    if (hits.size() >= max_results)
      text = fmt::format("…（仅显示前 {} 项，可能还有更多；请用更具体的关键词）\n{}", max_results, text);
    if (!failed.empty())
      text += fmt::format("\n⚠️ 另有 {} 个根未搜成（{}），**结果可能不全**。", failed.size(), format_failed_roots(failed));
    return text + std::string(hint);
  }
  if (failed.empty()) return "无匹配" + std::string(hint);
  return slow_path(roots, *query, max_results, ripgrep_found, deps);
}

}  // namespace zelt::tools::builtin
