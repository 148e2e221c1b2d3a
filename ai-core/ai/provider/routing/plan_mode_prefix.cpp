#include "ai/provider/routing/plan_mode_prefix.hpp"

#include <array>

#include "base/utf8.hpp"

namespace zelt::provider {

std::optional<std::string> parse_plan_mode_prefix(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  static constexpr std::array<std::string_view, 4> kForms = {"? ", "?", "？ ", "？"};
  for (std::string_view form : kForms) {
    if (!trimmed.starts_with(form)) continue;
    const std::string_view rest = base::trim_unicode_space(trimmed.substr(form.size()));
    if (!rest.empty()) return std::string(rest);
  }
  return std::nullopt;
}

std::string take_plan_mode_prefix(bool& plan_mode_active, std::string text) {
  if (auto rest = parse_plan_mode_prefix(text)) {
    plan_mode_active = true;
    return std::move(*rest);
  }
  return text;
}

}  // namespace zelt::provider
