#include "ai/tool_catalog/execute/grant_scope_args.hpp"

#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {

std::optional<GrantScope> parse_grant_scope(std::string_view text) {
  const auto word = base::ascii_lower(base::trim_unicode_space(text));
  if (word == "turn" || word == "once") return GrantScope::Turn;
  if (word == "session") return GrantScope::Session;
  if (word == "long" || word == "always" || word == "persistent") return GrantScope::Always;
  return std::nullopt;
}

std::vector<std::string> string_list_arg(const nlohmann::json* value) {
  std::vector<std::string> items;
  auto keep = [&items](std::string_view piece) {
    const auto trimmed = base::trim_unicode_space(piece);
    if (!trimmed.empty()) items.emplace_back(trimmed);
  };
  if (value == nullptr) return items;
  if (value->is_string()) {
    const std::string_view text = value->get_ref<const std::string&>();
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
      if (at == text.size() || text[at] == ',' || text[at] == ';' || text[at] == '\n') {
        keep(text.substr(start, at - start));
        start = at + 1;
      }
    }
  } else if (value->is_array()) {
    for (const auto& element : *value)
      if (element.is_string()) keep(element.get_ref<const std::string&>());
  }
  return items;
}

}  // namespace zelt::tools
