// Which paths a shell command writes, read from its text alone: nothing is run or expanded. The
// reader knows a fixed set of writing commands of cmd, PowerShell and the POSIX shells and the
// output redirections; a write whose target the text does not tell (a variable, a command
// substitution, a wildcard, a remote target, an inline script) sets `unresolved` instead of a
// guess. The write guard, the action tiers and the write checks of shell commands share it.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelt::permissions {

struct ShellWriteTargets {
  // The target words after quote removal and trimming, in the order found; duplicates kept, a
  // target may be empty.
  std::vector<std::string> targets;
  // At least one write's target could not be read from the text.
  bool unresolved = false;

  bool operator==(const ShellWriteTargets&) const = default;
};

ShellWriteTargets check_shell_write_targets(std::string_view command);

// The words of `command` as the reader splits them: white space and `>` outside quotes separate,
// quotes are removed, a backslash escapes only inside double quotes, ">" and ">>" are words.
std::vector<std::string> split_shell_write_words(std::string_view command);

}  // namespace zelt::permissions
