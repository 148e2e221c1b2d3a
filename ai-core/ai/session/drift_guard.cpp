#include "ai/session/drift_guard.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace zelt::session {

namespace {

std::string_view severity_mark(DriftSeverity severity) {
  switch (severity) {
    case DriftSeverity::Block: return "⛔";
    case DriftSeverity::Warning: return "⚠️";
    case DriftSeverity::Info: break;
  }
  return "ℹ️";
}

// "." dropped and ".." resolved against the component before it (kept at the start of a
// relative path, dropped at the root of an absolute one).
std::filesystem::path normalized(const std::filesystem::path& path) {
  std::filesystem::path out;
  for (const auto& part : path) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty() && out.filename() != ".." && out != out.root_path()) {
        out = out.parent_path();
      } else if (!out.has_root_path()) {
        out /= part;
      }
      continue;
    }
    out /= part;
  }
  return out;
}

// The components of `path` after those of `root`, when `root` is a leading part of it.
std::optional<std::filesystem::path> strip_root(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (const auto& part : root) {
    if (part.empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != part) return std::nullopt;
    ++p;
  }
  std::filesystem::path rest;
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  return rest;
}

bool climbs_out(const std::filesystem::path& path) { return !path.empty() && *path.begin() == ".."; }

}  // namespace

void sort_findings(std::vector<DriftFinding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const DriftFinding& a, const DriftFinding& b) {
    return std::forward_as_tuple(b.severity, a.path, a.rule) < std::forward_as_tuple(a.severity, b.path, b.rule);
  });
}

std::string drift_summary(const DriftReport& report) {
  if (report.findings.empty()) return fmt::format("🧭 Drift Guard：范围检查通过（{} 个路径）", report.paths_checked);
  std::size_t counts[3] = {0, 0, 0};
  for (const auto& finding : report.findings) ++counts[static_cast<std::size_t>(finding.severity)];
  return fmt::format("🧭 Drift Guard：{} 阻断 / {} 警告 / {} 提示（检查 {} 个路径）", counts[2], counts[1], counts[0],
                     report.paths_checked);
}

std::string format_drift_guard_report(const DriftReport& report) {
  std::string text = drift_summary(report);
  for (const auto& f : report.findings)
    text += fmt::format("\n- {} `{}`：{}（{}）", severity_mark(f.severity), f.path, f.message, f.rule);
  return text;
}

std::string drift_feedback(std::span<const DriftFinding> findings) {
  if (findings.empty()) return {};
  std::string text = "（Drift Guard 范围检查）本回合改动与任务范围不一致：\n";
  for (const auto& f : findings)
    text += fmt::format("- {} `{}`：{}（规则 {}）\n", severity_mark(f.severity), f.path, f.message, f.rule);
  text += "\n请先说明这些改动是否属于当前任务；越界改动请回退，或明确向用户请求授权。不要静默保留范围外改动。";
  return text;
}

bool path_within_any(const std::filesystem::path& path, std::span<const std::filesystem::path> roots) {
  const auto target = normalized(path);
  return std::any_of(roots.begin(), roots.end(),
                     [&](const std::filesystem::path& root) { return strip_root(target, normalized(root)).has_value(); });
}

std::optional<std::filesystem::path> path_relative_to_root(std::string_view path, const std::filesystem::path& root) {
  const auto trimmed = base::trim_unicode_space(path);
  if (trimmed.empty() || trimmed == ".") return std::nullopt;
  const auto clean = normalized(std::filesystem::path(std::string(trimmed)));
  if (clean.empty()) return std::nullopt;
  if (clean.is_relative()) {
    // A path that climbs above its start is not inside the project.
    if (climbs_out(clean)) return std::nullopt;
    return clean;
  }
  return strip_root(clean, normalized(root));
}

}  // namespace zelt::session
