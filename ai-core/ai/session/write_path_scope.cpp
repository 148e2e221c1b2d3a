#include "ai/session/write_path_scope.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/lexical_path.hpp"
#include "base/path_names.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace {

std::string slashed(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// "C:", "C:/…": a path of another drive, absolute even though POSIX reads it as relative.
bool is_drive_form(std::string_view text) {
  const bool letter = text.size() >= 2 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
  return letter && text[1] == ':' && (text.size() == 2 || text[2] == '/');
}

bool is_absolute_text(std::string_view text) { return text.starts_with('/') || is_drive_form(text); }

std::optional<std::filesystem::path> normalized(const std::string& text) {
  return base::normalize_path_lexically(std::filesystem::path(text), base::LeadingParent::Fail);
}

// A contract or plan entry as a project-relative prefix, or nothing when it names no part of
// the project. The entry equal to the root itself is the whole project (the empty prefix).
std::optional<std::filesystem::path> relative_scope_entry(std::string_view entry, const std::filesystem::path& root) {
  const auto trimmed = base::trim_unicode_space(entry);
  if (trimmed.empty() || trimmed == ".") return std::nullopt;
  const auto text = slashed(trimmed);
  if (is_absolute_text(text)) {
    const auto clean = normalized(text);
    const auto clean_root = normalized(slashed(root.string()));
    if (!clean || !clean_root || !base::path_starts_with(*clean, *clean_root)) return std::nullopt;
    return clean->lexically_relative(*clean_root);
  }
  // The drift guard's reading of a relative path: normalised, nothing when it climbs out.
  return path_relative_to_root(text, root);
}

bool lies_within(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  return prefix.empty() || prefix == "." || base::path_starts_with(path, prefix);
}

bool within_any(const std::filesystem::path& path, const std::vector<std::filesystem::path>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const auto& p) { return lies_within(path, p); });
}

bool is_test_path(std::string_view p) {
  if (p.starts_with("tests/") || p.starts_with("test/")) return true;
  if (p.find("/tests/") != std::string_view::npos || p.find("/test/") != std::string_view::npos) return true;
  static constexpr std::array<std::string_view, 5> kEnds{"_test.rs", ".test.ts", ".s" "pec.ts", ".test.tsx", ".s" "pec.tsx"};
  return std::any_of(kEnds.begin(), kEnds.end(), [&](std::string_view end) { return p.ends_with(end); });
}

bool is_doc_path(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 7> kExtensions{"md",   "txt",  "rst",     "htm",
                                                                "adoc", "html", "markdown"};
  auto extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  extension = base::ascii_lower(extension);
  if (std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end()) return true;
  const auto first = path.begin() == path.end() ? std::string() : path.begin()->string();
  return first == "docs" || first == "doc";
}

// The findings of one check and the keys recorded so far.
struct Findings {
  std::vector<DriftFinding> list;
  WriteScopeSeen seen;
  void add(std::string path, std::string_view code, std::string reason, DriftSeverity severity) {
    record_write_scope_finding(list, seen, severity, std::move(path), code, std::move(reason));
  }
};

// The project-relative form of a changed path, or the reason it lies outside the project.
std::pair<std::optional<std::filesystem::path>, std::string_view> relative_changed_path(
    std::string_view trimmed, const std::filesystem::path& root) {
  if (trimmed.starts_with('~') || trimmed.starts_with("$HOME")) return {std::nullopt, "项目外/主目录写入"};
  const auto text = slashed(trimmed);
  const auto clean = normalized(text);
  if (!clean) return {std::nullopt, "路径含无法解析的 `..`"};
  if (is_absolute_text(text)) {
    const auto clean_root = normalized(slashed(root.string()));
    if (!clean_root || clean_root->empty()) return {std::nullopt, "项目根无法规范化"};
    if (!base::path_starts_with(*clean, *clean_root)) return {std::nullopt, "项目外写入"};
    auto rest = clean->lexically_relative(*clean_root);
    if (rest.empty() || rest == ".") return {std::nullopt, "空写入路径"};
    return {std::move(rest), {}};
  }
  if (clean->empty()) return {std::nullopt, "空写入路径"};
  return {*clean, {}};
}

}  // namespace

void record_write_scope_finding(std::vector<DriftFinding>& findings, WriteScopeSeen& seen, DriftSeverity severity,
                                std::string path, std::string_view code, std::string message) {
  if (!seen.emplace(severity, path, std::string(code)).second) return;
  findings.push_back({std::move(path), std::string(code), std::move(message), severity});
}

DriftReport check_write_path_scope(const tasks::TaskConstraints& contract, std::span<const std::string> changed_paths,
                                   const std::filesystem::path& project_root, const tasks::ExecutionPlan* plan) {
  // Contract scope: none restricts when the list is empty or holds ".".
  bool restricted = !contract.allowed_paths.empty();
  for (const auto& entry : contract.allowed_paths)
    if (base::trim_unicode_space(entry) == ".") restricted = false;
  std::vector<std::filesystem::path> allowed;
  if (restricted)
    for (const auto& entry : contract.allowed_paths)
      if (auto rel = relative_scope_entry(entry, project_root)) allowed.push_back(std::move(*rel));

  // Plan scope: only when every step declares paths; each cut at its first "*".
  std::optional<std::vector<std::filesystem::path>> planned;
  if (plan && !plan->steps.empty() &&
      std::none_of(plan->steps.begin(), plan->steps.end(), [](const auto& s) { return s.paths.empty(); })) {
    std::vector<std::filesystem::path> prefixes;
    for (const auto& step : plan->steps)
      for (const auto& declared : step.paths) {
        std::string_view cut = declared;
        cut = cut.substr(0, cut.find('*'));
        while (cut.ends_with('/')) cut.remove_suffix(1);
        if (cut.empty()) continue;
        if (auto rel = relative_scope_entry(cut, project_root)) prefixes.push_back(std::move(*rel));
      }
    if (!prefixes.empty()) planned = std::move(prefixes);
  }

  Findings findings;
  std::set<std::string> seen;
  for (const auto& raw : changed_paths) {
    const auto trimmed = base::trim_unicode_space(raw);
    if (trimmed.empty()) continue;
    auto [relative, outside] = relative_changed_path(trimmed, project_root);
    if (!relative) {
      findings.add(std::string(trimmed), "outside_project", std::string(outside), DriftSeverity::Block);
      continue;
    }
    const auto shown = relative->generic_string();
    if (!seen.insert(shown).second) continue;

    if (std::any_of(relative->begin(), relative->end(), [](const auto& part) { return part == ".git"; }))
      findings.add(shown, "protected_path", "命中保护路径 `.git`", DriftSeverity::Block);
    else if (lies_within(*relative, ".zelt-agent/secrets"))
      findings.add(shown, "protected_path", "命中保护路径 `.zelt-agent/secrets`", DriftSeverity::Block);

    for (const auto& raw_entry : contract.forbidden) {
      const auto entry = base::trim_unicode_space(raw_entry);
      if (entry.empty()) continue;
      bool hit = false;
      if (entry.find_first_of("/\\") == std::string_view::npos && !entry.starts_with('.')) {
        hit = std::any_of(relative->begin(), relative->end(), [&](const auto& part) { return part == entry; });
      } else {
        const auto text = slashed(entry);
        const auto clean = normalized(text);
        hit = clean && !is_absolute_text(text) && lies_within(*relative, *clean);
      }
      if (hit) {
        findings.add(shown, "forbidden_path", fmt::format("命中任务契约禁止项 `{}`", entry), DriftSeverity::Block);
        break;
      }
    }

    if (restricted && !within_any(*relative, allowed))
      findings.add(shown, "outside_allowed_paths", "不在任务契约 allowed_paths 内", DriftSeverity::Block);

    if (planned && !within_any(*relative, *planned)) {
      if (is_test_path(shown) || is_doc_path(*relative))
        findings.add(shown, "doc_or_test_change", "未在计划步骤 paths 中声明（文档/测试类改动）", DriftSeverity::Info);
      else
        findings.add(shown, "unplanned_path", "未被任何计划步骤的 paths 覆盖", DriftSeverity::Warning);
    }
  }
  DriftReport report{std::move(findings.list), seen.size()};
  sort_findings(report.findings);
  return report;
}

}  // namespace zelt::session
