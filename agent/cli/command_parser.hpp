// Parses the process arguments against the command tree. The result is either the chosen command
// path with the resolved value of every argument on it, or an exit: help, version or a parse
// error, already rendered, with its stream and exit code.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "agent/cli/command_spec.hpp"

namespace zelt::cli {

enum class ValueSource { kCommandLine, kEnvironment, kDefault };

// The resolved value of one argument. Flags hold "true" or "false"; value options and positionals
// one text; repeated options one text per occurrence. `number` is set for integer arguments.
struct ParsedArg {
  std::vector<std::string> values;
  ValueSource source = ValueSource::kDefault;
  std::optional<std::uint64_t> number;
};

// One command of the chosen path, by canonical name (also when an alias was typed).
struct ParsedCommand {
  std::string name;
  std::map<std::string, ParsedArg, std::less<>> args;  // arguments that have a value, by id
  std::unique_ptr<ParsedCommand> subcommand;           // the chosen subcommand, if any
};

enum class OutputStream { kStdout, kStderr };

// What the process prints before it ends, and with which code.
struct ParseExit {
  int exit_code = 0;
  OutputStream stream = OutputStream::kStdout;
  std::string text;  // ends with a line break
};

struct ParseOptions {
  std::string usage_name = "zelt-agent";  // starts every usage line
  bool style_stdout = false;              // escape sequences for a terminal on standard output
  bool style_stderr = false;
};

using ParseOutcome = std::variant<ParsedCommand, ParseExit>;

// Parses `args` (the process arguments without the program path, raw bytes) against `root`.
// Help goes to standard output with code 0, the version likewise, a missing required subcommand
// prints that command's help on standard error with code 2, and every parse error its report on
// standard error with code 2. Values that come from the environment are checked exactly like
// values from the command line.
ParseOutcome parse_arguments(const CommandSpec& root, std::span<const std::string> args,
                             const ParseOptions& options);

// The outcome of a conversion failure: "error: " and the message on standard error, code 2.
ParseExit conversion_error(std::string_view message, bool styled);

}  // namespace zelt::cli
