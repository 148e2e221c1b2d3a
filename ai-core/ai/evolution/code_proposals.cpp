#include "ai/evolution/code_proposals.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/evolution/proposal_git.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "base/ascii_name.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/record/record.hpp"
#include "base/text_case.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::evolution {

namespace {

using self_evolution::Proposal;

// Texts a patch may not carry anywhere (compared lower-cased): a proposal must not reach the
// evaluation material or the gates that judge the agent.
constexpr std::array<std::string_view, 6> kProposalMarkers = {
    "eval-data", "agent-replay-heldout", "self-evolution-gate", "run_gate_embedded", "gate_cli", "heldout-agent-"};

// The scope of code proposals as paths of this repository, tested in order, first match wins.
enum class ScopeMatch { Prefix, Exact, PrefixAndSuffix };
struct ScopeRule {
  ScopeMatch match;
  std::string_view path;
  std::string_view suffix;
  bool allowed;
};
constexpr std::array<ScopeRule, 10> kProposalScope = {{
    {ScopeMatch::Prefix, "ai-core/ai/self_evolution/", "", false},
    {ScopeMatch::Prefix, "ai-core/ai/evaluation/", "", false},
    {ScopeMatch::Prefix, "eval-data/", "", false},
    {ScopeMatch::Prefix, "scripts/", "", false},
    {ScopeMatch::Prefix, "ai-core/ai/secret_guard/", "", false},
    // tool descriptions
    {ScopeMatch::Exact, "ai-core/ai/tool_catalog/registry/english_tool_tables.cpp", "", true},
    {ScopeMatch::Prefix, "ai-core/ai/tool_catalog/registry/catalog_", "", true},
    // context strategy
    {ScopeMatch::Prefix, "ai-core/memory/context/", "", true},
    // prompt templates
    {ScopeMatch::Exact, "ai-core/ai/session/prompt_texts.cpp", "", true},
    // skill files
    {ScopeMatch::PrefixAndSuffix, "docs/deploy/", "SKILL.md", true},
}};

constexpr std::string_view kBlanks = " \t\n\v\f\r";

std::filesystem::path proposals_dir() { return self_evolution::self_evolution_dir() / "proposals"; }

std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

std::string now_text() { return base::local_timestamp_at(std::chrono::system_clock::now()); }

// The paths a patch declares in its file headers, after the line walk's checks.
Result<std::vector<std::string>> declared_patch_files(std::string_view patch) {
  std::vector<std::string> declared;
  std::vector<std::string> referenced;
  while (!patch.empty()) {
    const auto end = patch.find('\n');
    std::string_view line = patch.substr(0, end);
    patch.remove_prefix(end == std::string_view::npos ? patch.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() <= 3) continue;
    if (line.starts_with("GIT binary patch") || line.starts_with("Binary files ") || line.starts_with("rename from ") ||
        line.starts_with("rename to "))
      return fail("不支持二进制补丁或文件重命名");
    if (line.starts_with("--- ") || line.starts_with("+++ ")) {
      std::string_view name = line.substr(4);
      name = base::trim_unicode_space(name.substr(0, name.find('\t')));
      if (name == "/dev/null") continue;
      referenced.push_back(ZELT_TRY(normalize_patch_path(strip_repeated(strip_repeated(name, "a/"), "b/"))));
    } else if (line.starts_with("diff --git ")) {
      std::vector<std::string_view> parts;
      std::string_view rest = line.substr(11);
      while (!rest.empty()) {
        const auto start = rest.find_first_not_of(kBlanks);
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto length = std::min(rest.find_first_of(kBlanks), rest.size());
        parts.push_back(rest.substr(0, length));
        rest.remove_prefix(length);
      }
      if (parts.size() < 2) return fail(fmt::format("无法解析 diff 头: {}", line));
      const std::string from = ZELT_TRY(normalize_patch_path(strip_repeated(parts[0], "a/")));
      const std::string to = ZELT_TRY(normalize_patch_path(strip_repeated(parts[1], "b/")));
      if (from != to) return fail(fmt::format("不支持重命名/复制: {} -> {}", from, to));
      if (std::find(declared.begin(), declared.end(), from) == declared.end()) declared.push_back(from);
    }
  }
  for (const auto& file : referenced)
    if (std::find(declared.begin(), declared.end(), file) == declared.end())
      return fail(fmt::format("补丁正文引用了未在 diff 头声明的文件: {}", file));
  return declared;
}

// The patch's hash as the record keeps it: the hash of its JSON string form. A text that is no
// JSON string (bad UTF-8 written into the file by hand) has none.
std::optional<std::string> patch_hash(std::string_view patch) {
  try {
    return self_evolution::value_hash(nlohmann::json(std::string(patch)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> head_commit(const config::AiConfig& config) {
  if (!config.project_root) return std::nullopt;
  auto head = run_git(std::filesystem::path(*config.project_root), {"rev-parse", "HEAD"});
  if (!head || head->empty()) return std::nullopt;
  return std::move(*head);
}

std::string_view ci_word(bool passed) { return passed ? "通过" : "失败"; }

}  // namespace

Result<std::string> validate_proposal_id(std::string_view id) {
  const std::string_view trimmed = base::trim_unicode_space(id);
  if (trimmed.empty() || !std::ranges::all_of(trimmed, [](char c) { return base::is_ascii_name_char(c); }))
    return fail(fmt::format("非法 proposal id: {}", trimmed));
  return std::string(trimmed);
}

Result<Proposal> load_proposal(std::string_view id) {
  const std::string checked = ZELT_TRY(validate_proposal_id(id));
  const auto path = proposals_dir() / fmt::format("{}.json", checked);
  const auto bytes = base::read_file_bytes(path);
  if (!bytes) return fail(fmt::format("读取 proposal {} 失败: {}", path.string(), bytes.error().message));
  if (!*bytes) return fail(fmt::format("读取 proposal {} 失败: {}", path.string(), os_error(ENOENT).message));
  auto proposal = self_evolution::proposal_from_json(**bytes);
  if (!proposal) return fail(fmt::format("解析 proposal {} 失败: {}", checked, proposal.error().message));
  return proposal;
}

Result<std::filesystem::path> proposal_patch_file(const Proposal& proposal) {
  const auto store = self_evolution::self_evolution_dir();
  const auto path = store / proposal.patch_path;
  // The record is a file anyone may edit: its patch path must name a file inside the store (the
  // second test refuses the store folder itself).
  if (!base::is_inside_root(path, store) || base::is_inside_root(store, path))
    return fail(fmt::format("补丁路径越出自进化目录: {}", proposal.patch_path));
  return path;
}

Result<std::string> read_proposal_patch(const Proposal& proposal) {
  const auto path = ZELT_TRY(proposal_patch_file(proposal));
  const auto bytes = base::read_file_bytes(path);
  if (!bytes) return fail(fmt::format("读取补丁 {} 失败: {}", path.string(), bytes.error().message));
  if (!*bytes) return fail(fmt::format("读取补丁 {} 失败: {}", path.string(), os_error(ENOENT).message));
  return std::move(**bytes);
}

Result<void> save_proposal(const Proposal& proposal) {
  const std::string id = ZELT_TRY(validate_proposal_id(proposal.id));
  std::string text;
  try {
    text = record::to_text_pretty(proposal);
  } catch (const std::exception& e) {
    return fail(fmt::format("序列化 proposal 失败: {}", e.what()));
  }
  return self_evolution::write_store_file(proposals_dir() / fmt::format("{}.json", id), text);
}

Result<std::string> normalize_patch_path(std::string_view path) {
  const std::string_view normal = strip_repeated(base::trim_unicode_space(path), "./");
  if (normal.empty() || normal.find("..") != std::string_view::npos || normal.starts_with('/'))
    return fail(fmt::format("补丁路径非法: {}", path));
  return std::string(normal);
}

bool proposal_path_allowed(std::string_view path) {
  for (const ScopeRule& rule : kProposalScope) {
    bool matches = false;
    switch (rule.match) {
      case ScopeMatch::Prefix: matches = path.starts_with(rule.path); break;
      case ScopeMatch::Exact: matches = path == rule.path; break;
      case ScopeMatch::PrefixAndSuffix: matches = path.starts_with(rule.path) && path.ends_with(rule.suffix); break;
    }
    if (matches) return rule.allowed;
  }
  return false;
}

Result<std::string> propose_code(std::string_view title, std::string_view hypothesis, std::string_view patch,
                                 std::string_view actor) {
  const std::string trimmed_title(base::trim_unicode_space(title));
  if (trimmed_title.empty()) return fail("propose_code 需要 title");
  if (base::trim_unicode_space(patch).empty()) return fail("补丁为空");
  if (patch.size() > kProposalPatchBytes)
    return fail(fmt::format("补丁 {} 字节，超过上限 {} 字节", patch.size(), kProposalPatchBytes));
  const std::string lowered = base::ascii_lower(patch);
  for (const auto marker : kProposalMarkers)
    if (lowered.find(marker) != std::string::npos) return fail(fmt::format("补丁包含评测/门禁标记 `{}`，拒绝", marker));
  const std::vector<std::string> files = ZELT_TRY(declared_patch_files(patch));
  if (files.empty()) return fail("补丁没有 `diff --git` 文件头");
  if (files.size() > kProposalMaxFiles)
    return fail(fmt::format("补丁修改 {} 个文件，超过上限 {}", files.size(), kProposalMaxFiles));
  for (const auto& file : files)
    if (!proposal_path_allowed(file))
      return fail(fmt::format("文件 `{}` 不在 P2 允许范围内（prompt 模板/工具描述/context 策略/skill 文件）", file));

  const auto hash = patch_hash(patch);
  if (!hash) return fail("序列化 proposal 失败: 补丁不是有效的 UTF-8 文本");
  Proposal proposal;
  proposal.id = self_evolution::new_candidate_id("", "code", nlohmann::json{{"diff", *hash}, {"title", trimmed_title}},
                                                 std::chrono::system_clock::now());
  proposal.patch_path = fmt::format("proposals/{}.patch", proposal.id);
  ZELT_TRY(self_evolution::write_store_file(self_evolution::self_evolution_dir() / proposal.patch_path, patch));

  proposal.created_at = now_text();
  proposal.base_commit = head_commit(config_store::current_ai_config());
  proposal.title = trimmed_title;
  proposal.hypothesis = std::string(base::trim_unicode_space(hypothesis));
  proposal.actor = std::string(actor);
  proposal.status = "proposed";
  proposal.files = files;
  proposal.diff_hash = *hash;
  ZELT_TRY(save_proposal(proposal));
  return fmt::format(
      "📝 已登记代码提案 {}（{} 个文件；补丁已落盘，未应用、未执行）。人工在沙箱跑 check-evals/抽样 L3/heldout "
      "后再决定是否合并。",
      proposal.id, files.size());
}

std::string list_proposals(std::size_t limit) {
  std::vector<Proposal> proposals;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(proposals_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    const auto bytes = base::read_file_bytes(it->path());
    if (!bytes || !*bytes) continue;
    if (auto proposal = self_evolution::proposal_from_json(**bytes)) proposals.push_back(std::move(*proposal));
  }
  if (proposals.empty()) return "暂无代码提案。";
  std::stable_sort(proposals.begin(), proposals.end(),
                   [](const Proposal& a, const Proposal& b) { return a.created_at > b.created_at; });
  std::string text = "代码提案（只读；未应用、未执行）：\n";
  for (std::size_t i = 0; i < proposals.size() && i < limit; ++i) {
    const Proposal& p = proposals[i];
    text += fmt::format("- {} | {} | {} | {} 个文件 | {}\n", p.id, p.status, p.title, p.files.size(), p.patch_path);
    if (p.ci) text += fmt::format("    CI: {} (exit={}, {})\n", p.ci->command, p.ci->exit_code, ci_word(p.ci->passed));
    if (p.merged_commit) text += fmt::format("    merged: {}\n", *p.merged_commit);
    if (p.worktree) text += fmt::format("    worktree: {}\n", *p.worktree);
    for (const auto& file : p.files) text += fmt::format("    {}\n", file);
  }
  return text;
}

Result<std::string> show_proposal(std::string_view id) {
  const Proposal p = ZELT_TRY(load_proposal(id));
  const std::string patch = ZELT_TRY(read_proposal_patch(p));
  std::string text = fmt::format("提案 {} | {} | {}\n\n文件：{}\nbase: {}", p.id, p.status, p.title,
                                 fmt::join(p.files, ", "), p.base_commit.value_or("unknown"));
  if (p.branch) text += fmt::format("\nbranch: {}", *p.branch);
  if (p.worktree) text += fmt::format("\nworktree: {}", *p.worktree);
  if (p.ci) {
    text += fmt::format("\nCI: {} (exit={}, {}) at {}", p.ci->command, p.ci->exit_code, ci_word(p.ci->passed),
                        p.ci->recorded_at);
    if (p.ci->note) text += fmt::format("\n\nCI note: {}", *p.ci->note);
  }
  if (p.merged_commit) text += fmt::format("\nmerged: {}", *p.merged_commit);
  text += "\n\n";
  text += patch;
  return text;
}

Result<std::string> review_proposal(std::string_view id, std::string_view verdict, std::string_view note) {
  Proposal proposal = ZELT_TRY(load_proposal(id));
  if (proposal.status == "merged") return fail("已合并的提案不能再改 review 状态");
  if (verdict != "accepted" && verdict != "rejected" && verdict != "abandoned")
    return fail(fmt::format("未知 review verdict `{}`（可选 accepted / rejected / abandoned）", verdict));
  proposal.status = std::string(verdict);
  if (auto trimmed = base::trimmed_unless_blank(note)) proposal.note = std::move(*trimmed);
  ZELT_TRY(save_proposal(proposal));
  return fmt::format("已记录代码提案 {} 的 review：{}（未应用、未执行任何代码）", proposal.id, verdict);
}

}  // namespace zelt::evolution
