#include "agent/cli/command_spec.hpp"

#include <cstdlib>

namespace zelt::cli {

namespace {

std::string hyphenated(std::string_view id) {
  std::string out(id);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

std::string capitals(std::string_view id) {
  std::string out(id);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

ArgSpec make(std::string id, ArgKind kind, std::string help) {
  ArgSpec a;
  a.kind = kind;
  if (kind != ArgKind::kPositional) a.long_name = hyphenated(id);
  if (kind != ArgKind::kFlag) a.value_name = capitals(id);
  a.id = std::move(id);
  a.help = std::move(help);
  return a;
}

}  // namespace

ArgSpec flag(std::string id, std::string help) { return make(std::move(id), ArgKind::kFlag, std::move(help)); }
ArgSpec value(std::string id, std::string help) { return make(std::move(id), ArgKind::kValue, std::move(help)); }
ArgSpec repeated(std::string id, std::string help) {
  return make(std::move(id), ArgKind::kRepeated, std::move(help));
}
ArgSpec positional(std::string id, std::string help) {
  return make(std::move(id), ArgKind::kPositional, std::move(help));
}

const CommandSpec* CommandSpec::find_subcommand(std::string_view word) const {
  for (const auto& sub : subcommands) {
    if (sub.name == word) return &sub;
    for (const auto& alias : sub.aliases)
      if (alias == word) return &sub;
  }
  return nullptr;
}

const ArgSpec* CommandSpec::find_long(std::string_view name) const {
  for (const auto& a : args)
    if (a.kind != ArgKind::kPositional && a.long_name == name) return &a;
  return nullptr;
}

const ArgSpec* CommandSpec::find_short(char c) const {
  for (const auto& a : args)
    if (a.kind != ArgKind::kPositional && a.short_name == c) return &a;
  return nullptr;
}

const ArgSpec* CommandSpec::find_arg(std::string_view id) const {
  for (const auto& a : args)
    if (a.id == id) return &a;
  return nullptr;
}

EnvLookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

void bind_environment(CommandSpec& root, const EnvLookup& lookup) {
  for (auto& a : root.args)
    if (!a.env.empty()) a.env_content = lookup(a.env);
  for (auto& sub : root.subcommands) bind_environment(sub, lookup);
}

std::string arg_display(const ArgSpec& arg) {
  switch (arg.kind) {
    case ArgKind::kFlag:
      return "--" + arg.long_name;
    case ArgKind::kValue:
    case ArgKind::kRepeated:
      return "--" + arg.long_name + " <" + arg.value_name + ">";
    case ArgKind::kPositional:
      if (arg.multiple) return "[" + arg.value_name + "]...";
      if (arg.required) return "<" + arg.value_name + ">";
      return "[" + arg.value_name + "]";
  }
  return arg.id;
}

}  // namespace zelt::cli
