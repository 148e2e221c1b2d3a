#include "ai/tasks/plan_step.hpp"

#include <cmath>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "base/record/record_keys.hpp"
#include "base/utf8.hpp"

namespace zelt::tasks {

namespace {

using nlohmann::json;

// The value of the first of `keys` that the object holds, whatever that value is; nullptr when it
// holds none of them.
const json* first_present(const json& step, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto it = step.find(key);
    if (it != step.end()) return &*it;
  }
  return nullptr;
}

std::string_view trimmed(const json& v) { return base::trim_unicode_space(v.get_ref<const std::string&>()); }

// A non-negative whole number, given as an integer or as a float without a fraction.
std::optional<std::uint64_t> whole_number(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) return std::nullopt;  // held as signed: negative
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d) {
      return static_cast<std::uint64_t>(d);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_step_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

namespace {

template <class Piece>
void split_on(std::string_view text, std::string_view separators, Piece&& piece) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of(separators, start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    piece(base::trim_unicode_space(text.substr(start, stop - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

std::vector<std::string> text_list(const json* v) {
  std::vector<std::string> out;
  if (v == nullptr) return out;
  if (v->is_string()) {
    split_on(v->get_ref<const std::string&>(), ",;\n", [&](std::string_view piece) {
      if (!piece.empty()) out.emplace_back(piece);
    });
  } else if (v->is_array()) {
    for (const json& item : *v) {
      if (!item.is_string()) continue;
      const std::string_view piece = trimmed(item);
      if (!piece.empty()) out.emplace_back(piece);
    }
  }
  return out;
}

std::vector<std::uint64_t> step_numbers(const json* v) {
  std::vector<std::uint64_t> out;
  if (v == nullptr) return out;
  auto keep = [&](std::optional<std::uint64_t> n) {
    if (n && *n != 0) out.push_back(*n);
  };
  if (v->is_number()) {
    keep(whole_number(*v));
  } else if (v->is_string()) {
    split_on(v->get_ref<const std::string&>(), ",; ", [&](std::string_view piece) { keep(parse_step_number(piece)); });
  } else if (v->is_array()) {
    for (const json& item : *v) {
      if (item.is_number()) {
        keep(whole_number(item));
      } else if (item.is_string()) {
        keep(parse_step_number(trimmed(item)));
      }
    }
  }
  return out;
}

std::optional<std::string> string_value(const json* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string description_of(const json& step) {
  // A title that is empty after trimming counts as no title, so an empty title never puts a
  // separator in front of the text.
  std::string_view title;
  if (auto it = step.find("title"); it != step.end() && it->is_string()) title = trimmed(*it);
  std::string_view text;
  for (std::string_view key : {"description", "desc", "detail", "summary", "name"}) {
    auto it = step.find(key);
    if (it == step.end() || !it->is_string()) continue;
    text = trimmed(*it);
    if (!text.empty()) break;
  }
  if (!title.empty() && !text.empty() && title != text) {
    std::string out(title);
    out += " —— ";
    out += text;
    return out;
  }
  return std::string(title.empty() ? text : title);
}

PlanStep read_step(const json& step, std::uint64_t number) {
  PlanStep out;
  out.step_id = number;
  if (!step.is_object()) return out;
  out.description = read_step_text(step);
  out.expected_tool = string_value(first_present(step, {"expected_tool"}));
  if (const json* v = first_present(step, {"work_item_id", "work_item"}); v != nullptr && v->is_string()) {
    const std::string_view id = trimmed(*v);
    if (!id.empty()) out.work_item_id = std::string(id);
  }
  if (const json* v = first_present(step, {"expected_tool_calls", "estimated_tool_calls"}); v != nullptr && v->is_number()) {
    out.expected_tool_calls = whole_number(*v);
  }
  out.context_need = string_value(first_present(step, {"context_need", "estimated_context"}));
  out.paths = read_step_paths(step);
  out.depends_on = read_step_depends_on(step);
  out.produces = text_list(first_present(step, {"produces"}));
  out.consumes = text_list(first_present(step, {"consumes"}));
  return out;
}

}  // namespace

std::vector<std::string> read_step_paths(const json& step) {
  if (!step.is_object()) return {};
  return text_list(first_present(step, {"paths", "allowed_paths", "path_prefixes"}));
}

std::string read_step_text(const json& step) { return step.is_object() ? description_of(step) : std::string(); }

std::vector<std::uint64_t> read_step_depends_on(const json& step) {
  if (!step.is_object()) return {};
  return step_numbers(first_present(step, {"depends_on", "depends"}));
}

std::vector<PlanStep> parse_plan_steps(std::string_view detail) {
  std::vector<PlanStep> steps;
  auto parsed = record::parse_json(detail);
  if (!parsed || !parsed->is_array()) return steps;
  steps.reserve(parsed->size());
  std::uint64_t number = 0;
  for (const json& element : *parsed) steps.push_back(read_step(element, ++number));
  return steps;
}

std::size_t plan_step_field_from_str(std::string_view key) { return record::field_position<PlanStep>(key); }

ZELT_RECORD_CODEC_DEFINE(StepStatus)
ZELT_RECORD_CODEC_DEFINE(PlanStep)

}  // namespace zelt::tasks
