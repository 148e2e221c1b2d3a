#include "agent/cli/help_text.hpp"

#include <algorithm>

namespace zelt::cli {

namespace {

constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kHeading = "\x1b[1m\x1b[4m";
constexpr std::string_view kRed = "\x1b[1m\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kReset = "\x1b[0m";

std::string styled_as(std::string_view text, std::string_view style, bool styled) {
  if (!styled) return std::string(text);
  std::string out(style);
  out += text;
  out += kReset;
  return out;
}

bool has_own_options(const CommandSpec& command) {
  return std::any_of(command.args.begin(), command.args.end(),
                     [](const ArgSpec& a) { return a.kind != ArgKind::kPositional; });
}

// One row of a help section: the name column (unstyled width known) and its text.
struct Row {
  std::string plain;   // for the width
  std::string shown;   // possibly styled
  std::string text;
};

void write_section(std::string& out, std::string_view heading, const std::vector<Row>& rows,
                   bool styled) {
  if (rows.empty()) return;
  out += '\n';
  out += styled_as(heading, kHeading, styled);
  out += '\n';
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.plain.size());
  for (const auto& r : rows) {
    out += "  ";
    out += r.shown;
    if (!r.text.empty()) {
      out.append(width - r.plain.size() + 2, ' ');
      out += r.text;
    }
    out += '\n';
  }
}

std::string annotations(const ArgSpec& a) {
  std::string out;
  const auto add = [&](std::string piece) {
    if (!out.empty()) out += ' ';
    out += piece;
  };
  if (!a.env.empty()) {
    if (a.hide_env_content)
      add("[env: " + a.env + "]");
    else
      add("[env: " + a.env + "=" + a.env_content.value_or("") + "]");
  }
  if (a.kind != ArgKind::kFlag && a.default_value && !a.hide_default)
    add("[default: " + *a.default_value + "]");
  return out;
}

std::string joined_text(const ArgSpec& a) {
  std::string notes = annotations(a);
  if (a.help.empty()) return notes;
  if (notes.empty()) return a.help;
  return a.help + " " + notes;
}

Row option_row(const ArgSpec& a, bool styled) {
  std::string plain, shown;
  if (a.short_name != 0) {
    const std::string s = std::string("-") + a.short_name;
    plain = s + ", ";
    shown = styled_as(s, kBold, styled) + ", ";
  } else {
    plain = shown = "    ";
  }
  const std::string l = "--" + a.long_name;
  plain += l;
  shown += styled_as(l, kBold, styled);
  if (a.kind != ArgKind::kFlag) {
    const std::string v = " <" + a.value_name + ">";
    plain += v;
    shown += v;
  }
  return {plain, shown, joined_text(a)};
}

ArgSpec automatic_flag(char short_name, std::string long_name, std::string help) {
  ArgSpec a = flag(long_name, std::move(help));
  a.short_name = short_name;
  return a;
}

}  // namespace

const CommandSpec& help_subcommand() {
  static const CommandSpec help = [] {
    CommandSpec c;
    c.name = "help";
    c.about = "Print this message or the help of the given subcommand(s)";
    ArgSpec command = positional("command", "Print help for the subcommand(s)");
    command.multiple = true;
    c.args.push_back(std::move(command));
    return c;
  }();
  return help;
}

std::string usage_line(const CommandSpec& command, const std::vector<std::string>& path,
                       std::string_view usage_name, bool styled) {
  std::string head(usage_name);
  for (const auto& p : path) head += " " + p;
  std::string out = styled_as(head, kBold, styled);
  if (has_own_options(command)) out += " [OPTIONS]";
  for (const auto& a : command.args)
    if (a.kind == ArgKind::kPositional) out += " " + arg_display(a);
  if (command.subcommand_rule == SubcommandRule::kRequired) out += " <COMMAND>";
  if (command.subcommand_rule == SubcommandRule::kOptional) out += " [COMMAND]";
  return out;
}

std::string help_page(const CommandSpec& command, const std::vector<std::string>& path,
                      std::string_view usage_name, bool is_root, bool styled) {
  std::string out;
  if (!command.about.empty()) {
    out += command.about;
    out += '\n';
  }
  out += '\n';
  out += styled_as("Usage:", kHeading, styled);
  out += ' ';
  out += usage_line(command, path, usage_name, styled);
  out += '\n';

  std::vector<Row> commands;
  for (const auto& sub : command.subcommands) {
    std::string text = sub.about;
    if (!sub.aliases.empty()) {
      std::string list;
      for (const auto& alias : sub.aliases) list += (list.empty() ? "" : ", ") + alias;
      text += (text.empty() ? "" : " ") + std::string("[aliases: ") + list + "]";
    }
    commands.push_back({sub.name, styled_as(sub.name, kBold, styled), text});
  }
  if (!command.subcommands.empty()) {
    const auto& help = help_subcommand();
    commands.push_back({help.name, styled_as(help.name, kBold, styled), help.about});
  }
  write_section(out, "Commands:", commands, styled);

  std::vector<Row> arguments;
  for (const auto& a : command.args) {
    if (a.kind != ArgKind::kPositional) continue;
    const std::string d = arg_display(a);
    arguments.push_back({d, d, joined_text(a)});
  }
  write_section(out, "Arguments:", arguments, styled);

  // The automatic help subcommand takes no options of its own.
  if (&command != &help_subcommand()) {
    std::vector<Row> options;
    for (const auto& a : command.args)
      if (a.kind != ArgKind::kPositional) options.push_back(option_row(a, styled));
    options.push_back(option_row(automatic_flag('h', "help", "Print help"), styled));
    if (is_root && !command.version.empty())
      options.push_back(option_row(automatic_flag('V', "version", "Print version"), styled));
    write_section(out, "Options:", options, styled);
  }
  return out;
}

std::string error_report(std::string_view message, const std::optional<std::string>& tip,
                         std::string_view usage, bool styled) {
  std::string out = styled_as("error:", kRed, styled);
  out += ' ';
  out += message;
  out += '\n';
  if (tip) {
    out += "\n  ";
    out += styled_as("tip:", kGreen, styled);
    out += ' ';
    out += *tip;
    out += '\n';
  }
  out += '\n';
  out += styled_as("Usage:", kHeading, styled);
  out += ' ';
  out += usage;
  out += "\n\nFor more information, try '";
  out += styled_as("--help", kBold, styled);
  out += "'.\n";
  return out;
}

}  // namespace zelt::cli
