#include "ai/permissions/shell_expansion.hpp"

#include <array>
#include <string>

#include "ai/permissions/shell_command_text.hpp"

namespace zelt::permissions {

namespace {

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool sources_a_script(std::string_view normalized) {
  static constexpr std::array<std::string_view, 7> kFragments{" source ", ";source ", "&& source ", "| source ",
                                                             " . ",      "; . ",     "&& . "};
  for (std::string_view fragment : kFragments)
    if (normalized.find(fragment) != std::string_view::npos) return true;
  return normalized.starts_with("source ") || normalized.starts_with(". ");
}

}  // namespace

std::optional<ShellExpansionKind> classify_shell_expansion(std::string_view command_line) {
  if (sources_a_script(normalize_command_text(command_line))) return ShellExpansionKind::SourceScript;
  enum class Quote { None, Single, Double } quote = Quote::None;
  bool escaped = false;
  for (std::size_t i = 0; i < command_line.size(); ++i) {
    const char c = command_line[i];
    const char next = i + 1 < command_line.size() ? command_line[i + 1] : '\0';
    switch (quote) {
      case Quote::Single:
        if (c == '\'') quote = Quote::None;
        break;
      case Quote::None:
      case Quote::Double:
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '`') {
          return ShellExpansionKind::BacktickSubstitution;
        } else if (c == '$' && next == '(') {
          return ShellExpansionKind::CommandSubstitution;
        } else if (c == '$' && (next == '{' || is_name_character(next))) {
          return quote == Quote::None ? ShellExpansionKind::Variable : ShellExpansionKind::QuotedVariable;
        } else if (quote == Quote::None && c == '\'') {
          quote = Quote::Single;
        } else if (quote == Quote::None && c == '"') {
          quote = Quote::Double;
        } else if (quote == Quote::Double && c == '"') {
          quote = Quote::None;
        }
        break;
    }
  }
  return std::nullopt;
}

std::optional<std::uint8_t> shell_lexical_risk(std::string_view command) {
  const auto kind = classify_shell_expansion(command);
  if (!kind) return std::nullopt;
  return static_cast<std::uint8_t>(*kind);
}

std::string_view shell_expansion_label(ShellExpansionKind kind) {
  switch (kind) {
    case ShellExpansionKind::Variable: return "$VAR / ${…} 展开";
    case ShellExpansionKind::QuotedVariable: return "双引号内 $VAR 展开";
    case ShellExpansionKind::CommandSubstitution: return "$(…) 命令替换";
    case ShellExpansionKind::BacktickSubstitution: return "`…` 命令替换";
    case ShellExpansionKind::SourceScript: return "source / . 脚本";
  }
  return {};
}

}  // namespace zelt::permissions
