#include "ai/secret_guard/shell_secret_scan.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ai/secret_guard/secret_filters.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "base/utf8.hpp"

namespace zelt::secret_guard {
namespace {

constexpr std::array<std::string_view, 6> kSearchPrograms = {"rg", "ag", "ack", "grep", "egrep", "fgrep"};
constexpr std::array<std::string_view, 5> kSecretFlags = {"-p", "--pass", "--token", "--secret", "--password"};

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    const base::Utf8Step step = base::decode_utf8_at(text, i);
    const std::size_t n = step.length;
    const char32_t cp = step.code_point;
    const bool space = base::is_unicode_space(cp);
    if (space) {
      if (start != std::string_view::npos) tokens.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  if (start != std::string_view::npos) tokens.push_back(text.substr(start));
  return tokens;
}

bool is_search_command(std::string_view command, const std::vector<std::string_view>& tokens) {
  for (const auto op : {"|", "&&", ";", "$(", "`"})
    if (command.find(op) != std::string_view::npos) return false;
  if (tokens.empty()) return false;
  std::string_view program = tokens[0];
  if (const auto slash = program.rfind('/'); slash != std::string_view::npos) program = program.substr(slash + 1);
  for (const auto p : kSearchPrograms)
    if (program == p) return true;
  return program == "git" && tokens.size() > 1 && tokens[1] == "grep";
}

bool has_letter_and_digit(std::string_view value) {
  bool letter = false, digit = false;
  for (const char c : value) {
    letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    digit = digit || (c >= '0' && c <= '9');
  }
  return letter && digit;
}

bool all_digits(std::string_view value) {
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::size_t scan_shell_command_secrets(std::string_view command) {
  if (base::trim_unicode_space(command).empty()) return 0;
  const auto tokens = split_white_space(command);
  if (is_search_command(command, tokens)) return 0;

  std::size_t registered = 0;
  const auto register_value = [&](std::string_view value, const std::string& where) {
    register_detected_secret(value, "password", detection_note(where));
    ++registered;
  };

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    if (const auto eq = token.find('='); eq != std::string_view::npos) {
      const std::string_view name = token.substr(0, eq);
      const std::string_view value = extract_shell_value(token.substr(eq + 1));
      if (!name.empty() && name.front() == '-' && is_secret_name(name) && is_secret_literal_candidate(value))
        register_value(value, fmt::format("shell 命令的 {} 参数", name));
      continue;
    }
    if (token.size() > 2 && token.starts_with("-p")) {
      const std::string_view value = extract_shell_value(token.substr(2));
      if ((has_letter_and_digit(value) || base::count_code_points(value) >= 16) && is_secret_literal_candidate(value))
        register_value(value, "shell 命令的 -p 连写参数");
      continue;
    }
    const bool flag = std::find(kSecretFlags.begin(), kSecretFlags.end(), token) != kSecretFlags.end();
    if (flag && i + 1 < tokens.size()) {
      const std::string_view value = extract_shell_value(tokens[i + 1]);
      ++i;
      if (token == "-p" && all_digits(value)) continue;  // a port, as in a remote-shell command
      if (is_secret_literal_candidate(value)) register_value(value, fmt::format("shell 命令的 {} 参数", token));
    }
  }

  std::size_t at = 0;
  while (at <= command.size()) {
    const auto newline = command.find('\n', at);
    std::string_view line = command.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
    at = newline == std::string_view::npos ? command.size() + 1 : newline + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_unicode_space(line);
    if (line.starts_with("export")) line = base::trim_unicode_space(line.substr(6));
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = base::trim_unicode_space(line.substr(0, eq));
    if (name.empty() || split_white_space(name).size() != 1) continue;
    const std::string_view value = line.substr(eq + 1);
    if (is_secret_name(name) && is_secret_literal_candidate(value))
      register_value(value, fmt::format("shell 命令的 {}= 赋值", name));
  }
  return registered;
}

}  // namespace zelt::secret_guard
