// The declarative command tree of the command line: commands with their aliases, options,
// positional arguments, environment bindings, defaults and conflicts. Every subcommand is one
// table of these declarations; the parser, the help and version output, every parse error and the
// conversion into the command record are all derived from the tree.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelt::cli {

enum class ArgKind {
  kFlag,        // present or absent, takes no value, at most once
  kValue,       // one value, at most once
  kRepeated,    // one value per occurrence, any number of occurrences
  kPositional,  // a bare word, in declaration order
};

enum class ValueType {
  kText,  // any string, the empty one included; must be valid UTF-8
  kPath,  // any non-empty string, not necessarily UTF-8
  kU32,   // decimal, 0 to 4294967295
  kU64,   // decimal unsigned machine-size number, optional leading "+"
};

// One option or positional argument. Build it with `flag`, `value`, `repeated` or `positional`
// and refine it with the chained modifiers; the fields are public so that the parser and the help
// can read them.
struct ArgSpec {
  std::string id;  // also the field name in the command record
  ArgKind kind = ArgKind::kValue;
  ValueType type = ValueType::kText;
  std::string long_name;   // options only; the id with hyphens for underscores unless given
  char short_name = 0;     // 0 when the option has no short form
  std::string value_name;  // the id in capitals unless given; flags have none
  std::string help;        // may be empty: the option is then listed without a text
  std::string env;         // bound environment variable, empty when none
  std::optional<std::string> default_value;
  bool required = false;
  bool multiple = false;          // a positional that takes every remaining word
  bool hide_default = false;      // the help shows no "[default: …]"
  bool hide_env_content = false;  // the help names the variable but never shows its content
  std::vector<std::string> conflicts_with;  // ids of options that may not be given together

  // Filled when the tree is built: the bound variable's content, raw bytes; none when unset.
  std::optional<std::string> env_content;

  ArgSpec&& with_long(std::string name) && { long_name = std::move(name); return std::move(*this); }
  ArgSpec&& with_short(char c) && { short_name = c; return std::move(*this); }
  ArgSpec&& with_value_name(std::string name) && { value_name = std::move(name); return std::move(*this); }
  ArgSpec&& bound_to(std::string variable) && { env = std::move(variable); return std::move(*this); }
  ArgSpec&& defaults_to(std::string v) && { default_value = std::move(v); return std::move(*this); }
  ArgSpec&& mandatory() && { required = true; return std::move(*this); }
  ArgSpec&& default_hidden() && { hide_default = true; return std::move(*this); }
  ArgSpec&& secret() && { hide_env_content = true; return std::move(*this); }
  ArgSpec&& of_type(ValueType t) && { type = t; return std::move(*this); }
  ArgSpec&& conflicts(std::string other_id) && {
    conflicts_with.push_back(std::move(other_id));
    return std::move(*this);
  }
};

ArgSpec flag(std::string id, std::string help = {});
ArgSpec value(std::string id, std::string help = {});
ArgSpec repeated(std::string id, std::string help = {});
ArgSpec positional(std::string id, std::string help = {});

enum class SubcommandRule { kNone, kOptional, kRequired };

// One node of the tree. A command with subcommands also answers to the automatic `help`
// subcommand, which is not stored here.
struct CommandSpec {
  std::string name;
  std::string about;
  std::vector<std::string> aliases;  // visible aliases, listed in the parent's help
  std::vector<ArgSpec> args;         // in declaration order
  std::vector<CommandSpec> subcommands;
  SubcommandRule subcommand_rule = SubcommandRule::kNone;
  std::string version;  // the root only: answers -V/--version

  // The subcommand whose name or alias is exactly `word`, or null.
  const CommandSpec* find_subcommand(std::string_view word) const;
  // The option with long name `name` (without the hyphens), or null.
  const ArgSpec* find_long(std::string_view name) const;
  const ArgSpec* find_short(char c) const;
  const ArgSpec* find_arg(std::string_view id) const;
};

// Reads one environment variable: its raw content, or none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Looks variables up in the process environment.
EnvLookup process_environment();

// Records, for every bound option of the tree, the content its variable has now. The tree reads
// the environment only here, once, when it is built.
void bind_environment(CommandSpec& root, const EnvLookup& lookup);

// How an argument shows in usage and in error messages: "--bind <BIND>", "--detach", "<KEY>"
// for a required positional, "[ID]" for an optional one, "[COMMAND]..." for a repeated one.
std::string arg_display(const ArgSpec& arg);

}  // namespace zelt::cli
