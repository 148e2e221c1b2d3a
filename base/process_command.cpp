#include "base/process_command.hpp"

#include <openssl/evp.h>

#include <array>

#include "base/platform/command_shell.hpp"
#include "base/platform/powershell.hpp"
#include "base/platform/shell_open.hpp"
#include "base/program_lookup.hpp"
#include "base/utf8.hpp"
#include "base/text_case.hpp"

namespace zelt::base {
namespace {

std::size_t first_unicode_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8_at(text, i);
    if (step.valid && is_unicode_space(step.code_point)) return i;
    i += step.length;
  }
  return text.size();
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

struct Token {
  std::string_view text;
  std::size_t end;  // offset just past the token in the text that was split
};

// Tokens separated by ASCII white space outside quotes; a ' or " opens a stretch that only the
// same character closes (an open one runs to the end); the quotes stay part of the token.
std::vector<Token> split_tokens(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_ascii_space(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    char quote = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (is_ascii_space(c)) {
        break;
      }
      ++i;
    }
    tokens.push_back({text.substr(start, i - start), i});
  }
  return tokens;
}

bool is_powershell_name(std::string_view name) {
  for (std::string_view known : {"pwsh", "pwsh.exe", "powershell", "powershell.exe"})
    if (ascii_iequals(name, known)) return true;
  return false;
}

std::string resolve_or_keep(std::string_view program) {
  return augmented_path(program).value_or(std::string(program));
}

bool needs_shell_quotes(std::string_view s) {
  if (s.empty()) return true;
  for (char c : s) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
    if (!plain) return true;
  }
  return false;
}

std::string shell_quoted(std::string_view s) {
  if (!needs_shell_quotes(s)) return std::string(s);
  return sh_single_quote(s);
}

}  // namespace

ProcessCommand hidden_command(std::string_view program) {
  ProcessCommand command;
  command.program = resolve_or_keep(program);
  command.creation_flags = kCreateNoWindow;
  return command;
}

ProcessCommand cmd_command(std::string_view line) {
  const auto shell = platform::command_shell();
  ProcessCommand command;
  command.program = shell.program;
  command.arguments = {shell.line_switch, std::string(line)};
  command.creation_flags = kCreateNoWindow;
  return command;
}

ProcessCommand open_with_shell_start(std::string_view target) {
  auto launch = platform::shell_open_launch(target);
  ProcessCommand command;
  command.program = resolve_or_keep(launch.program);
  command.arguments = std::move(launch.arguments);
  command.creation_flags = kCreateNoWindow;
  return command;
}

ProcessCommand powershell_encoded_command(std::string_view line) {
  const std::string_view trimmed = trim_unicode_space_start(line);
  const std::size_t word_end = first_unicode_space(trimmed);
  std::string_view name = trimmed.substr(0, word_end);
  while (!name.empty() && name.front() == '"') name.remove_prefix(1);
  while (!name.empty() && name.back() == '"') name.remove_suffix(1);
  const std::string_view rest = trimmed.substr(word_end);
  if (!is_powershell_name(name) || rest.empty()) return cmd_command(line);

  const auto tokens = split_tokens(rest);
  std::size_t switch_index = tokens.size();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (ascii_iequals(tokens[i].text, "-c") || ascii_iequals(tokens[i].text, "-command")) {
      switch_index = i;
      break;
    }
  }
  if (switch_index == tokens.size()) return cmd_command(line);

  // Everything after the switch is the script, whatever it looks like.
  std::string_view script = trim_unicode_space_start(rest.substr(tokens[switch_index].end));
  if (script.size() >= 2 && (script.front() == '\'' || script.front() == '"') &&
      script.back() == script.front()) {
    script = script.substr(1, script.size() - 2);
  }
  if (script.empty()) return cmd_command(line);

  ProcessCommand command;
  command.program = std::string(name);
  for (const auto& candidate : platform::powershell_program_names(name)) {
    if (auto found = augmented_path(candidate)) {
      command.program = std::move(*found);
      break;
    }
  }
  command.creation_flags = kCreateNoWindow;
  for (std::size_t i = 0; i < switch_index; ++i) command.arguments.emplace_back(tokens[i].text);
  command.arguments.insert(command.arguments.end(), {"-NoProfile", "-NonInteractive", "-EncodedCommand"});
  command.arguments.push_back(encode_powershell_script(script));
  return command;
}

std::string encode_powershell_script(std::string_view script) {
  std::string utf16;
  for_each_code_point(decode_utf8_lossy(script), [&utf16](char32_t cp) {
    auto put = [&utf16](std::uint16_t unit) {
      utf16.push_back(static_cast<char>(unit & 0xFF));
      utf16.push_back(static_cast<char>(unit >> 8));
    };
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      put(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<std::uint16_t>(cp));
    }
  });
  std::string out(4 * ((utf16.size() + 2) / 3) + 1, '\0');
  const int n = ::EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(utf16.data()),
                                  static_cast<int>(utf16.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string command_line_text(const ProcessCommand& command) {
  std::string out = shell_quoted(command.program);
  for (const auto& argument : command.arguments) {
    out += ' ';
    out += shell_quoted(argument);
  }
  return out;
}

std::string sh_single_quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

}  // namespace zelt::base
