// Help pages, usage lines and parse error reports of the command tree. Headings, the texts of the
// automatic options and of the `help` subcommand, and the error texts are English; about and help
// texts come from the tree unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli/command_spec.hpp"

namespace zelt::cli {

// The automatic `help` subcommand of every command that has subcommands.
const CommandSpec& help_subcommand();

// The usage line without "Usage: ": the usage name, the command path (`path` holds the names
// after the root), "[OPTIONS]" when the command has options besides help and version, its
// positionals, and "<COMMAND>" or "[COMMAND]".
std::string usage_line(const CommandSpec& command, const std::vector<std::string>& path,
                       std::string_view usage_name, bool styled);

// The whole help page of `command`, ending with a line break: about, usage, and the sections
// Commands, Arguments and Options with the "[env: …]" and "[default: …]" annotations.
// `is_root` adds the version option.
std::string help_page(const CommandSpec& command, const std::vector<std::string>& path,
                      std::string_view usage_name, bool is_root, bool styled);

// A parse error report: "error: " and the message, the optional tip line, the usage line and the
// closing hint, ending with a line break.
std::string error_report(std::string_view message, const std::optional<std::string>& tip,
                         std::string_view usage, bool styled);

}  // namespace zelt::cli
