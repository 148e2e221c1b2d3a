#include "agent/cli/command_parser.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "agent/cli/help_text.hpp"
#include "agent/cli/similar_name.hpp"
#include "base/debug_text.hpp"
#include "base/utf8.hpp"

namespace zelt::cli {

namespace {

// An argument echoed in an error report: its control characters escaped as the "Error: " line
// escapes them, so a hostile argument cannot drive the terminal.
std::string shown_text(std::string_view text) { return base::escape_control_characters(text); }

constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 was detected in one or more arguments";

struct Failure {
  std::string message;
  std::optional<std::string> tip;
};

// Reads a decimal integer the way the number options expect: an optional sign ("-" only when
// `allow_minus`), then digits. Gives the value or the reason it is not one.
std::variant<std::int64_t, std::uint64_t, std::string> read_integer(std::string_view text,
                                                                    bool signed_64) {
  if (text.empty()) return std::string("cannot parse integer from empty string");
  bool negative = false;
  std::string_view digits = text;
  if (digits[0] == '+' || (signed_64 && digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::string("invalid digit found in string");
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::string("invalid digit found in string");
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec == std::errc::result_out_of_range) {
    return std::string(negative ? "number too small to fit in target type"
                                : "number too large to fit in target type");
  }
  if (!signed_64) return magnitude;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative && magnitude > kMax) return std::string("number too large to fit in target type");
  if (negative && magnitude > kMax + 1) return std::string("number too small to fit in target type");
  if (negative) return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

// Checks one value of `arg`; gives its number for integer arguments.
std::variant<std::optional<std::uint64_t>, Failure> check_value(const ArgSpec& arg,
                                                                const std::string& raw) {
  using Ok = std::optional<std::uint64_t>;
  const auto invalid = [&](const std::string& reason) {
    return Failure{"invalid value '" + shown_text(raw) + "' for '" + arg_display(arg) + "': " + reason, {}};
  };
  switch (arg.type) {
    case ValueType::kText:
      if (!base::is_valid_utf8(raw)) return Failure{std::string(kInvalidUtf8), {}};
      return Ok{};
    case ValueType::kPath:
      if (raw.empty())
        return Failure{"a value is required for '" + arg_display(arg) + "' but none was supplied", {}};
      return Ok{};
    case ValueType::kU32: {
      if (!base::is_valid_utf8(raw)) return Failure{std::string(kInvalidUtf8), {}};
      auto r = read_integer(raw, /*signed_64=*/true);
      if (auto* reason = std::get_if<std::string>(&r)) return invalid(*reason);
      const std::int64_t v = std::get<std::int64_t>(r);
      if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        return invalid(std::to_string(v) + " is not in 0..=4294967295");
      return Ok{static_cast<std::uint64_t>(v)};
    }
    case ValueType::kU64: {
      if (!base::is_valid_utf8(raw)) return Failure{std::string(kInvalidUtf8), {}};
      auto r = read_integer(raw, /*signed_64=*/false);
      if (auto* reason = std::get_if<std::string>(&r)) return invalid(*reason);
      return Ok{std::get<std::uint64_t>(r)};
    }
  }
  return Ok{};
}

bool looks_like_option(std::string_view token) { return token.size() > 1 && token[0] == '-'; }

class Parser {
 public:
  Parser(const CommandSpec& root, std::span<const std::string> args, const ParseOptions& options)
      : root_(root), args_(args), options_(options) {}

  ParseOutcome run() {
    ParsedCommand top;
    if (auto exit = parse_level(root_, top)) return std::move(*exit);
    return top;
  }

 private:
  // Command-line values of one command, with the position of each argument's first occurrence.
  struct Collected {
    std::map<std::string, ParsedArg, std::less<>> args;
    std::map<std::string, std::size_t, std::less<>> order;
  };

  ParseExit fail(const CommandSpec& command, Failure failure) const {
    return ParseExit{2, OutputStream::kStderr,
                     error_report(failure.message, failure.tip,
                                  usage_line(command, path_, options_.usage_name, options_.style_stderr),
                                  options_.style_stderr)};
  }

  ParseExit help_of(const CommandSpec& command, const std::vector<std::string>& path,
                    OutputStream stream) const {
    const bool styled = stream == OutputStream::kStdout ? options_.style_stdout : options_.style_stderr;
    return ParseExit{stream == OutputStream::kStdout ? 0 : 2, stream,
                     help_page(command, path, options_.usage_name, &command == &root_, styled)};
  }

  ParseExit version() const {
    return ParseExit{0, OutputStream::kStdout, root_.name + " " + root_.version + "\n"};
  }

  std::optional<ParseExit> parse_level(const CommandSpec& command, ParsedCommand& out) {
    out.name = command.name;
    Collected got;
    std::vector<const ArgSpec*> positionals;
    for (const auto& a : command.args)
      if (a.kind == ArgKind::kPositional) positionals.push_back(&a);
    std::size_t next_positional = 0;
    bool only_positional = false;

    while (pos_ < args_.size()) {
      const std::string& token = args_[pos_++];
      if (!only_positional && token == "--") {
        only_positional = true;
        continue;
      }
      if (!only_positional && token.size() > 2 && token.starts_with("--")) {
        if (auto exit = take_long(command, token, got)) return exit;
        continue;
      }
      if (!only_positional && looks_like_option(token)) {
        if (auto exit = take_short(command, token, got)) return exit;
        continue;
      }
      if (!only_positional && !command.subcommands.empty()) {
        if (!base::is_valid_utf8(token)) return fail(command, {std::string(kInvalidUtf8), {}});
        if (token == "help") return help_request(command);
        if (const CommandSpec* sub = command.find_subcommand(token)) {
          if (auto exit = finish(command, got, out)) return exit;
          out.subcommand = std::make_unique<ParsedCommand>();
          path_.push_back(sub->name);
          return parse_level(*sub, *out.subcommand);
        }
        if (next_positional >= positionals.size()) {
          std::vector<std::string> names;
          for (const auto& s : command.subcommands) {
            names.push_back(s.name);
            for (const auto& alias : s.aliases) names.push_back(alias);
          }
          names.push_back("help");
          std::optional<std::string> tip;
          if (auto similar = most_similar(token, names))
            tip = "a similar subcommand exists: '" + *similar + "'";
          return fail(command, {"unrecognized subcommand '" + shown_text(token) + "'", tip});
        }
      }
      if (next_positional < positionals.size()) {
        const ArgSpec& a = *positionals[next_positional];
        auto checked = check_value(a, token);
        if (auto* f = std::get_if<Failure>(&checked)) return fail(command, *f);
        ParsedArg& slot = got.args[a.id];
        got.order.emplace(a.id, pos_);
        slot.source = ValueSource::kCommandLine;
        slot.values.push_back(token);
        slot.number = std::get<std::optional<std::uint64_t>>(checked);
        if (!a.multiple) ++next_positional;
        continue;
      }
      if (!base::is_valid_utf8(token)) return fail(command, {std::string(kInvalidUtf8), {}});
      return fail(command, {"unexpected argument '" + shown_text(token) + "' found", std::nullopt});
    }

    if (auto exit = finish(command, got, out)) return exit;
    if (command.subcommand_rule == SubcommandRule::kRequired)
      return help_of(command, path_, OutputStream::kStderr);
    return std::nullopt;
  }

  // `help [COMMAND]...` at `command`: the help page of the named descendant.
  std::optional<ParseExit> help_request(const CommandSpec& command) {
    const CommandSpec* target = &command;
    std::vector<std::string> path = path_;
    while (pos_ < args_.size()) {
      const std::string& word = args_[pos_++];
      if (target->subcommands.empty()) break;
      if (word == "help") {
        target = &help_subcommand();
        path.push_back("help");
        continue;
      }
      const CommandSpec* sub = target->find_subcommand(word);
      if (sub == nullptr) {
        if (!base::is_valid_utf8(word)) return fail(*target, {std::string(kInvalidUtf8), {}});
        return ParseExit{2, OutputStream::kStderr,
                         error_report("unrecognized subcommand '" + shown_text(word) + "'", std::nullopt,
                                      usage_line(*target, path, options_.usage_name, options_.style_stderr),
                                      options_.style_stderr)};
      }
      target = sub;
      path.push_back(sub->name);
    }
    return help_of(*target, path, OutputStream::kStdout);
  }

  std::optional<ParseExit> take_long(const CommandSpec& command, const std::string& token,
                                     Collected& got) {
    std::string_view body(token);
    body.remove_prefix(2);
    std::optional<std::string> attached;
    std::string name(body);
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = std::string(body.substr(0, eq));
      attached = std::string(body.substr(eq + 1));
    }
    if (!base::is_valid_utf8(name)) return fail(command, {std::string(kInvalidUtf8), {}});
    if (name == "help") {
      if (attached) return fail(command, {"unexpected value '" + shown_text(*attached) + "' for '--help' found; no more were expected", {}});
      return help_of(command, path_, OutputStream::kStdout);
    }
    if (name == "version" && &command == &root_ && !root_.version.empty()) {
      if (attached) return fail(command, {"unexpected value '" + shown_text(*attached) + "' for '--version' found; no more were expected", {}});
      return version();
    }
    const ArgSpec* arg = command.find_long(name);
    if (arg == nullptr) {
      std::vector<std::string> names;
      for (const auto& a : command.args)
        if (a.kind != ArgKind::kPositional) names.push_back(a.long_name);
      names.push_back("help");
      if (&command == &root_ && !root_.version.empty()) names.push_back("version");
      std::optional<std::string> tip;
      if (auto similar = most_similar(name, names))
        tip = "a similar argument exists: '--" + *similar + "'";
      else
        tip = "to pass '--" + shown_text(name) + "' as a value, use '-- --" + shown_text(name) + "'";
      return fail(command, {"unexpected argument '--" + shown_text(name) + "' found", tip});
    }
    return take(command, *arg, attached, got);
  }

  std::optional<ParseExit> take_short(const CommandSpec& command, const std::string& token,
                                      Collected& got) {
    for (std::size_t i = 1; i < token.size(); ++i) {
      const char c = token[i];
      if (c == 'h') return help_of(command, path_, OutputStream::kStdout);
      if (c == 'V' && &command == &root_ && !root_.version.empty()) return version();
      const ArgSpec* arg = command.find_short(c);
      if (arg == nullptr) {
        const std::string shown = std::string("-") + c;
        if (!base::is_valid_utf8(shown)) return fail(command, {std::string(kInvalidUtf8), {}});
        return fail(command, {"unexpected argument '" + shown_text(shown) + "' found",
                              "to pass '" + shown_text(shown) + "' as a value, use '-- " + shown_text(shown) + "'"});
      }
      std::string rest = token.substr(i + 1);
      if (arg->kind == ArgKind::kFlag) {
        if (rest.starts_with("=")) return take(command, *arg, rest.substr(1), got);
        if (auto exit = take(command, *arg, std::nullopt, got)) return exit;
        continue;
      }
      if (rest.starts_with("=")) rest.erase(0, 1);
      return take(command, *arg, rest.empty() ? std::nullopt : std::optional<std::string>(rest), got);
    }
    return std::nullopt;
  }

  // Records one occurrence of `arg`; the value is `attached` or, for a value option without one,
  // the next word unless that looks like an option.
  std::optional<ParseExit> take(const CommandSpec& command, const ArgSpec& arg,
                                const std::optional<std::string>& attached, Collected& got) {
    const bool seen = got.args.contains(arg.id);
    if (arg.kind == ArgKind::kFlag) {
      if (attached)
        return fail(command, {"unexpected value '" + shown_text(*attached) + "' for '" + arg_display(arg) +
                                  "' found; no more were expected", {}});
      if (seen) return fail(command, {"the argument '" + arg_display(arg) + "' cannot be used multiple times", {}});
      got.args[arg.id] = ParsedArg{{"true"}, ValueSource::kCommandLine, std::nullopt};
      got.order.emplace(arg.id, pos_);
      return std::nullopt;
    }
    if (seen && arg.kind == ArgKind::kValue)
      return fail(command, {"the argument '" + arg_display(arg) + "' cannot be used multiple times", {}});
    std::string raw;
    if (attached) {
      raw = *attached;
    } else if (pos_ < args_.size() && !looks_like_option(args_[pos_])) {
      raw = args_[pos_++];
    } else {
      return fail(command, {"a value is required for '" + arg_display(arg) + "' but none was supplied", {}});
    }
    auto checked = check_value(arg, raw);
    if (auto* f = std::get_if<Failure>(&checked)) return fail(command, *f);
    ParsedArg& slot = got.args[arg.id];
    got.order.emplace(arg.id, pos_);
    slot.source = ValueSource::kCommandLine;
    slot.values.push_back(std::move(raw));
    slot.number = std::get<std::optional<std::uint64_t>>(checked);
    return std::nullopt;
  }

  // Fills in environment values and defaults, then checks conflicts and required arguments.
  std::optional<ParseExit> finish(const CommandSpec& command, Collected& got, ParsedCommand& out) {
    constexpr std::size_t kFromEnvironment = std::numeric_limits<std::size_t>::max();
    for (const auto& a : command.args) {
      if (got.args.contains(a.id)) continue;
      if (!a.env.empty() && a.env_content) {
        auto checked = check_value(a, *a.env_content);
        if (auto* f = std::get_if<Failure>(&checked)) return fail(command, *f);
        got.args[a.id] = ParsedArg{{*a.env_content}, ValueSource::kEnvironment,
                                   std::get<std::optional<std::uint64_t>>(checked)};
        got.order.emplace(a.id, kFromEnvironment);
      } else if (a.default_value) {
        std::optional<std::uint64_t> number;
        if (a.type == ValueType::kU32 || a.type == ValueType::kU64) {
          auto checked = check_value(a, *a.default_value);
          if (auto* n = std::get_if<std::optional<std::uint64_t>>(&checked)) number = *n;
        }
        got.args[a.id] = ParsedArg{{*a.default_value}, ValueSource::kDefault, number};
      } else if (a.kind == ArgKind::kFlag) {
        got.args[a.id] = ParsedArg{{"false"}, ValueSource::kDefault, std::nullopt};
      }
    }

    // A default does not count as given; a value from the environment does.
    std::vector<const ArgSpec*> present;
    for (const auto& a : command.args)
      if (auto it = got.args.find(a.id); it != got.args.end() && it->second.source != ValueSource::kDefault)
        present.push_back(&a);
    std::stable_sort(present.begin(), present.end(), [&](const ArgSpec* x, const ArgSpec* y) {
      return got.order.at(x->id) < got.order.at(y->id);
    });
    for (std::size_t i = 0; i < present.size(); ++i) {
      for (std::size_t j = i + 1; j < present.size(); ++j) {
        const ArgSpec& first = *present[i];
        const ArgSpec& second = *present[j];
        const auto lists = [](const ArgSpec& a, const std::string& id) {
          return std::find(a.conflicts_with.begin(), a.conflicts_with.end(), id) != a.conflicts_with.end();
        };
        if (lists(first, second.id) || lists(second, first.id))
          return fail(command, {"the argument '" + arg_display(first) + "' cannot be used with '" +
                                    arg_display(second) + "'", {}});
      }
    }

    std::string missing;
    for (const auto& a : command.args)
      if (a.required && !got.args.contains(a.id)) missing += "\n  " + arg_display(a);
    if (!missing.empty())
      return fail(command, {"the following required arguments were not provided:" + missing, {}});

    out.args = std::move(got.args);
    return std::nullopt;
  }

  const CommandSpec& root_;
  std::span<const std::string> args_;
  const ParseOptions& options_;
  std::size_t pos_ = 0;
  std::vector<std::string> path_;  // names of the commands after the root on the current path
};

}  // namespace

ParseOutcome parse_arguments(const CommandSpec& root, std::span<const std::string> args,
                             const ParseOptions& options) {
  return Parser(root, args, options).run();
}

ParseExit conversion_error(std::string_view message, bool styled) {
  std::string text = styled ? "\x1b[1m\x1b[31merror:\x1b[0m " : "error: ";
  text += message;
  text += '\n';
  return ParseExit{2, OutputStream::kStderr, std::move(text)};
}

}  // namespace zelt::cli
