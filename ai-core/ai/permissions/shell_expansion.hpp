// The shell expansion a command line relies on, found lexically: script sourcing by fixed text
// fragments, else the first variable expansion or command substitution by a left-to-right scan
// that honours quotes and backslash escapes. The shell command policy decides what each kind
// leads to. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelt::permissions {

enum class ShellExpansionKind : std::uint8_t {
  Variable = 0,              // unquoted $NAME, ${…}
  QuotedVariable = 1,        // $NAME, ${…} inside double quotes
  CommandSubstitution = 2,   // $(
  BacktickSubstitution = 3,  // a backtick
  SourceScript = 4,          // `source` or `.` of a script
};

// The kind of the first expansion of `command_line`, or nothing.
std::optional<ShellExpansionKind> classify_shell_expansion(std::string_view command_line);

// The same as the code the shell policy shows (0 to 4), or nothing.
std::optional<std::uint8_t> shell_lexical_risk(std::string_view command);

// The label a kind is shown by ("$VAR / ${…} 展开", …).
std::string_view shell_expansion_label(ShellExpansionKind kind);

}  // namespace zelt::permissions
