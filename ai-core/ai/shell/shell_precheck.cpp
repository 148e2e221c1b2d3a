#include "ai/shell/shell_precheck.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/ascii_name.hpp"
#include "ai/permissions/shell_command_policy.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "base/text_case.hpp"

namespace zelt::shell {

namespace {

constexpr std::array<std::string_view, 79> kBareAllowlist = {
    "bash",   "sh",     "zsh",   "dash",  "fish",    "cargo",  "rustc",   "rustup", "git",    "rg",
    "grep",   "find",   "ls",    "cat",   "head",    "tail",   "wc",      "sort",   "uniq",   "sed",
    "awk",    "python", "python3", "node", "npm",    "npx",    "pnpm",    "yarn",   "make",   "cmake",
    "ninja",  "docker", "podman", "curl", "wget",    "tar",    "unzip",   "gzip",   "cp",     "mv",
    "mkdir",  "rm",     "touch", "chmod", "ln",      "diff",   "patch",   "jq",     "fd",     "bat",
    "hexdump", "which", "whereis", "uname", "date",  "env",    "printenv", "true",  "false",  "echo",
    "printf", "test",   "sleep", "timeout", "xargs", "tee",    "cut",     "tr",     "file",   "stat",
    "open",   "pbcopy", "pbpaste", "swift", "clang", "cc",     "c++",     "g++",    "gcc"};

constexpr std::string_view kWrappers[] = {"env", "sudo", "exec", "doas", "nice", "time", "nohup", "command"};
constexpr std::string_view kValueOptions[] = {"-u", "-g", "-h", "-C", "--user", "--host", "--group"};

template <std::size_t N>
bool is_one_of(std::string_view word, const std::string_view (&set)[N]) {
  return std::find(std::begin(set), std::end(set), word) != std::end(set);
}

std::string_view strip_quotes(std::string_view word) {
  while (!word.empty() && (word.front() == '"' || word.front() == '\'')) word.remove_prefix(1);
  while (!word.empty() && (word.back() == '"' || word.back() == '\'')) word.remove_suffix(1);
  return word;
}

std::optional<std::string> pkill_refusal(std::string_view command) {
  std::size_t start = 0;
  while (start <= command.size()) {
    std::size_t end = command.find_first_of("\n\r&;|", start);
    if (end == std::string_view::npos) end = command.size();
    const std::string_view segment = command.substr(start, end - start);
    const auto words = base::split_unicode_space(segment);
    bool seen_pkill = false;
    for (auto raw : words) {
      const auto word = strip_quotes(raw);
      if (!seen_pkill) {
        seen_pkill = word == "pkill" || word.ends_with("/pkill");
        continue;
      }
      const bool full = word == "--full" ||
                        (word.starts_with("-") && !word.starts_with("--") && word.find('f') != std::string_view::npos);
      if (full) {
        const auto fragment = base::prefix_chars(base::trim_unicode_space(segment), 120);
        return fmt::format(
            "⛔ 检测到 `pkill -f`（片段：{}）。pkill 会匹配执行它的 shell/祖先进程，可能杀死自身或服务重启链。请改用 "
            "`pgrep -af <pattern>` 查看 PID，确认不是自身/祖先后再 `kill <pid>`；重启服务请用 `systemctl --user "
            "restart <unit>`。",
            fragment);
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

// The code point starting at `at` and its length in bytes; a malformed byte stands for itself.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1 || at + length > text.size()) return {lead, 1};
  char32_t cp = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return {cp, length};
}

// The words of the first command: quotes and escapes resolved, up to an unquoted &, ; or |.
std::vector<std::string> first_command_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  bool in_word = false;
  char quote = 0;
  const auto flush = [&] {
    if (in_word && !current.empty()) words.push_back(current);
    current.clear();
    in_word = false;
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < text.size()) {
        current += text[i + 1];
        i += 2;
        continue;
      } else {
        current += c;
      }
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
      ++i;
      continue;
    }
    if (c == '\\' && i + 1 < text.size()) {
      current += text[i + 1];
      in_word = true;
      i += 2;
      continue;
    }
    if (c == '&' || c == ';' || c == '|') break;
    // White space, ASCII or Unicode, separates words.
    const auto [code_point, length] = code_point_at(text, i);
    if (code_point == ' ' || (code_point >= '\t' && code_point <= '\r') || base::is_unicode_space(code_point)) {
      flush();
      i += length;
      continue;
    }
    current.append(text.substr(i, length));
    in_word = true;
    i += length;
  }
  flush();
  return words;
}

bool is_assignment(std::string_view word) {
  const auto eq = word.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(eq), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool is_word_char(char c) { return base::is_ascii_name_char(c); }

}  // namespace

std::optional<std::string> first_program_of_command(std::string_view command) {
  const auto words = first_command_words(command);
  std::size_t i = 0;
  while (i < words.size()) {
    if (is_assignment(words[i])) {
      ++i;
      continue;
    }
    const auto slash = words[i].rfind('/');
    std::string candidate = base::ascii_lower(slash == std::string::npos ? words[i] : words[i].substr(slash + 1));
    ++i;
    if (!is_one_of(candidate, kWrappers)) return candidate;
    while (i < words.size() && words[i].starts_with("-")) {
      const bool takes_value = is_one_of(words[i], kValueOptions) && words[i].find('=') == std::string::npos;
      i += takes_value ? 2 : 1;
    }
  }
  return std::nullopt;
}

bool is_bare_binary_allowed(const config::TerminalBackendSettings* settings, std::string_view program) {
  const std::string lower = base::ascii_lower(program);
  if (std::find(kBareAllowlist.begin(), kBareAllowlist.end(), lower) != kBareAllowlist.end()) return true;
  if (!settings) return false;
  return std::any_of(settings->bare_binary_extra.begin(), settings->bare_binary_extra.end(),
                     [&](const std::string& extra) { return base::ascii_iequals(extra, program); });
}

bool needs_bare_binary_confirmation(std::string_view command, bool bare,
                                    const config::TerminalBackendSettings* settings) {
  if (!bare || (settings && !settings->bare_binary_allowlist)) return false;
  const auto program = first_program_of_command(command);
  return program && !is_bare_binary_allowed(settings, *program);
}

std::expected<std::vector<std::string>, std::string> precheck_shell_command(
    std::string_view command, const config::PermissionSet& permissions, const permissions::SessionGrants* granted,
    bool bare, const config::TerminalBackendSettings* settings) {
  if (auto refusal = pkill_refusal(command)) return std::unexpected(*refusal);
  auto policy = permissions::check_shell_command_policy(command, permissions, granted, bare);
  if (!policy) return std::unexpected(policy.error().message);
  std::vector<std::string> warnings = std::move(policy->hints);
  if (needs_bare_binary_confirmation(command, bare, settings))
    warnings.push_back(fmt::format(
        "Bare allowlist：`{}` 未在表内，需用户确认后执行（可扩 task.terminal.bare_binary_extra 或关 bare_binary_allowlist）",
        *first_program_of_command(command)));
  return warnings;
}

std::expected<std::string, std::string> check_sudo_permission(std::string_view command, bool shell_permission,
                                                              bool sudo_permission) {
  const std::string lower = base::to_unicode_lower(command);
  bool found = false;
  for (auto at = lower.find("sudo"); at != std::string::npos && !found; at = lower.find("sudo", at + 1)) {
    const bool before_ok = at == 0 || !is_word_char(lower[at - 1]);
    const bool after_ok = at + 4 >= lower.size() || !is_word_char(lower[at + 4]);
    found = before_ok && after_ok;
  }
  if (!found) return std::string(command);
  if (!shell_permission)
    return std::unexpected(std::string("命令包含 sudo，但未开启 AI 权限「Shell 执行」。请在 AI 设置 → 权限 中开启 Shell。"));
  if (!sudo_permission)
    return std::unexpected(std::string(
        "命令包含 sudo，但未开启 AI 权限「Sudo」。请在 AI 设置 → 权限 中开启 Sudo，并配置密码或 sudoers NOPASSWD。"));
  return std::string(command);
}

}  // namespace zelt::shell
