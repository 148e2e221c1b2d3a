#include "ai/session/review_items.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "ai/tasks/plan_step.hpp"
#include "base/lexical_path.hpp"
#include "base/path_names.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace {

std::optional<std::string> trimmed_member(const nlohmann::json& element, std::string_view key) {
  const auto it = element.find(key);
  if (it == element.end() || !it->is_string()) return std::nullopt;
  return std::string(base::trim_unicode_space(it->get_ref<const std::string&>()));
}

std::optional<std::uint64_t> finding_line(const nlohmann::json& element) {
  const auto it = element.find("line");
  if (it == element.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_string()) return tasks::parse_step_number(it->get_ref<const std::string&>());
  return std::nullopt;
}

bool blocking_severity(const nlohmann::json& element) {
  static constexpr std::array<std::string_view, 4> kBlocking = {"high", "error", "blocker", "critical"};
  const auto severity = trimmed_member(element, "severity");
  if (!severity) return false;
  const std::string lower = base::ascii_lower(*severity);
  for (std::string_view word : kBlocking)
    if (lower == word) return true;
  return false;
}

}  // namespace

std::optional<ReviewFinding> read_review_finding(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  auto issue = trimmed_member(element, "issue");
  if (!issue) issue = trimmed_member(element, "summary");
  if (!issue || issue->empty()) return std::nullopt;
  ReviewFinding finding;
  finding.issue = std::move(*issue);
  finding.file = trimmed_member(element, "file").value_or("<unknown>");
  finding.line = finding_line(element);
  finding.fix = trimmed_member(element, "fix").value_or("");
  finding.blocking = blocking_severity(element);
  return finding;
}

std::optional<AcceptanceItem> read_acceptance_item(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  auto id = trimmed_member(element, "id");
  if (!id) return std::nullopt;
  AcceptanceItem item;
  item.id = std::move(*id);
  item.status = trimmed_member(element, "status").value_or("unclear");
  item.evidence = trimmed_member(element, "evidence").value_or("");
  return item;
}

std::optional<std::string> review_display_path(const std::filesystem::path& project_root, std::string_view changed) {
  std::string text(base::trim_unicode_space(changed));
  if (text.empty()) return std::nullopt;
  // A backslash separates components as it does on the desktop the paths come from.
  for (char& c : text)
    if (c == '\\') c = '/';
  const std::filesystem::path path(text);
  std::filesystem::path shown;
  if (path.is_absolute()) {
    const auto root = base::normalize_path_lexically(project_root, base::LeadingParent::Fail);
    const auto normal = base::normalize_path_lexically(path, base::LeadingParent::Fail);
    if (!root || !normal || !base::path_starts_with(*normal, *root)) return std::nullopt;
    shown = normal->lexically_relative(*root);
  } else {
    const auto normal = base::normalize_path_lexically(path, base::LeadingParent::Fail);
    if (!normal) return std::nullopt;
    shown = *normal;
  }
  std::string out = base::decode_utf8_lossy(shown.generic_string());
  if (out.empty() || out == ".") return std::nullopt;
  return out;
}

}  // namespace zelt::session
