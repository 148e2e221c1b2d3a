#include "ai/tasks/plan_evidence.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace zelt::tasks {

namespace {

using nlohmann::json;

// A trimmed non-empty text member, the first of `keys` present.
std::optional<std::string> text_member(const nlohmann::json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) continue;
    const auto trimmed = base::trim_unicode_space(it->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

std::optional<std::int32_t> exit_code_member(const nlohmann::json& object) {
  for (const char* key : {"exit_code", "exit"}) {
    const auto it = object.find(key);
    if (it == object.end()) continue;
    if (it->is_number_integer()) {
      // Outside the 32-bit range the code is clamped to its nearest end.
      const auto wide = it->is_number_unsigned()
                            ? static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT64_MAX))
                            : it->get<std::int64_t>();
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(wide, INT32_MIN, INT32_MAX));
    }
    if (it->is_string()) {
      std::string_view text = it->get_ref<const std::string&>();
      const bool negative = text.starts_with('-');
      const auto digits = text.starts_with('+') || negative ? text.substr(1) : text;
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (digits.empty() || digits[0] == '-' || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
      value = negative ? -value : value;
      if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
      return static_cast<std::int32_t>(value);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// An element's evidence items: a text or object read as one item, an array item by item; items
// the reader refuses are dropped, other values give none.
std::vector<PlanEvidence> evidence_items(const json& value) {
  std::vector<PlanEvidence> items;
  if (value.is_array()) {
    for (const auto& item : value)
      if (auto e = parse_plan_evidence(item)) items.push_back(std::move(*e));
  } else if (value.is_string() || value.is_object()) {
    if (auto e = parse_plan_evidence(value)) items.push_back(std::move(*e));
  }
  return items;
}

}  // namespace

std::optional<PlanEvidence> parse_plan_evidence(const nlohmann::json& value) {
  if (value.is_string()) {
    const auto summary = base::trim_unicode_space(value.get_ref<const std::string&>());
    if (summary.empty()) return std::nullopt;
    PlanEvidence evidence;
    evidence.kind = "manual";
    evidence.summary = std::string(summary);
    return evidence;
  }
  if (!value.is_object()) return std::nullopt;
  PlanEvidence evidence;
  evidence.summary = text_member(value, {"summary", "description", "note"}).value_or(std::string());
  evidence.command = text_member(value, {"command", "cmd"});
  evidence.artifact = text_member(value, {"artifact", "path"});
  evidence.checkpoint_id = text_member(value, {"checkpoint_id", "checkpoint"});
  evidence.exit_code = exit_code_member(value);
  if (auto kind = text_member(value, {"kind"})) {
    evidence.kind = std::move(*kind);
  } else {
    evidence.kind = evidence.command ? "command" : evidence.checkpoint_id ? "checkpoint" : evidence.artifact ? "artifact" : "manual";
  }
  if (evidence.summary.empty() && !evidence.command && !evidence.artifact && !evidence.checkpoint_id) return std::nullopt;
  return evidence;
}

std::map<std::uint64_t, std::vector<PlanEvidence>> parse_step_evidence_map(std::string_view text) {
  std::map<std::uint64_t, std::vector<PlanEvidence>> out;
  const auto steps = json::parse(text, nullptr, false);
  if (!steps.is_array()) return out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    if (!step.is_object()) continue;
    auto it = step.find("evidence");
    if (it == step.end()) it = step.find("evidences");
    if (it == step.end()) continue;
    if (auto items = evidence_items(*it); !items.empty()) out[i + 1] = std::move(items);
  }
  return out;
}

bool names_plan_evidence(const nlohmann::json& value) {
  if (!value.is_object()) return false;
  for (const char* key : {"evidence", "kind", "command", "summary", "checkpoint_id"})
    if (value.contains(key)) return true;
  return false;
}

std::optional<PlanEvidence> parse_single_evidence(std::string_view text) {
  const auto value = json::parse(text, nullptr, false);
  if (!names_plan_evidence(value)) return std::nullopt;
  if (const auto it = value.find("evidence"); it != value.end()) return parse_plan_evidence(*it);
  return parse_plan_evidence(value);
}

}  // namespace zelt::tasks
