#include "ai/builtin_tools/file_name_search.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "ai/config/folder_authorisation.hpp"
#include "base/path_names.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::tools::builtin {

std::expected<std::string, std::string> search_files_by_query(const ToolContext& context, std::string_view query,
                                                              const ContentSearchDeps& deps) {
  const auto trimmed = base::trim_unicode_space(query);
  if (trimmed.empty()) return std::unexpected(std::string("query 不能为空"));
  auto roots = search_roots(context);
  if (!roots) return std::unexpected(std::move(roots.error()));
  // The other authorised folders, each once and only when not already inside a walked root.
  std::vector<std::filesystem::path> extra;
  for (const auto& root : config::authorized_roots_list(context_config(context))) {
    const bool covered = std::ranges::any_of(*roots, [&](const auto& r) { return base::is_inside_root(root, r); }) ||
                         std::ranges::any_of(extra, [&](const auto& r) { return base::is_inside_root(root, r); });
    if (!covered) extra.push_back(root);
  }
  const std::string lower = base::unicode_lower(trimmed);
  std::vector<std::string> hits;
  bool partial = false;
  auto walk = [&](const std::vector<std::filesystem::path>& list, bool absolute) {
    for (const auto& root : list) {
      if (hits.size() >= kFileNameSearchLimit) return;
      const auto walked = walk_search({root}, lower, kFileNameSearchLimit - hits.size(), false, deps);
      partial = partial || walked.budget_reached || walked.stuck;
      for (const auto& hit : walked.hits) hits.push_back(absolute ? (root / hit).string() : hit);
    }
  };
  walk(*roots, false);
  walk(extra, true);
  if (hits.size() > kFileNameSearchLimit) hits.resize(kFileNameSearchLimit);
  std::string out;
  if (hits.empty()) {
    out = partial ? "⏱ 已达搜索时限、未搜完：没有找到文件名含「" + std::string(trimmed) + "」的文件（不代表不存在）"
                  : "没有文件名含「" + std::string(trimmed) + "」的文件";
    return out;
  }
  out = "文件名含「" + std::string(trimmed) + "」的文件（" + std::to_string(hits.size()) + " 个）：\n";
  for (const auto& hit : hits) out += hit + "\n";
  if (partial) out += "⏱ 已达搜索时限、未搜完 —— 以上是部分结果\n";
  else if (hits.size() >= kFileNameSearchLimit) out += "（已达 " + std::to_string(kFileNameSearchLimit) + " 个上限，请用更具体的关键词）\n";
  return out;
}

}  // namespace zelt::tools::builtin
