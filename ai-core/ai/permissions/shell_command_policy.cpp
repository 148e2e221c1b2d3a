#include "ai/permissions/shell_command_policy.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "ai/permissions/shell_command_text.hpp"
#include "ai/permissions/shell_expansion.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "base/text_case.hpp"
#include "base/text_find.hpp"

namespace zelt::permissions {

namespace {

constexpr std::string_view kDestructiveRefusal =
    "命令被安全策略拒绝（破坏性操作: {}）。可在权限设置中关闭「阻止破坏性命令」（不推荐）。";

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string_view trim_chars(std::string_view text, std::string_view chars) {
  const auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

std::string_view after_last_slash(std::string_view word) {
  const auto slash = word.rfind('/');
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

using base::contains;

bool is_wrapper(std::string_view program) {
  static constexpr std::array<std::string_view, 6> kWrappers{"env", "sudo", "exec", "doas", "nohup", "command"};
  return std::find(kWrappers.begin(), kWrappers.end(), program) != kWrappers.end();
}

// Whether `option` of `wrapper` takes the next word as its value (compared as written).
bool option_takes_value(std::string_view wrapper, std::string_view option) {
  static constexpr std::array<std::string_view, 6> kEnv{"-u", "-C", "-S", "--unset", "--chdir", "--split-string"};
  static constexpr std::array<std::string_view, 12> kSudo{"-u", "-g", "-p", "-C", "-U", "-h",
                                                          "-r", "-t", "-T", "--user", "--group", "--prompt"};
  if (wrapper == "env") return std::find(kEnv.begin(), kEnv.end(), option) != kEnv.end();
  if (wrapper == "sudo" || wrapper == "doas") return std::find(kSudo.begin(), kSudo.end(), option) != kSudo.end();
  return false;
}

bool is_interpreter(std::string_view program) {
  static constexpr std::array<std::string_view, 18> kInterpreters{
      "sh",   "ash",  "csh",  "ksh",  "zsh",    "php",     "bash",    "dash",    "tcsh",
      "fish", "perl", "ruby", "node", "python", "nodejs", "python2", "python3", "osascript"};
  return std::find(kInterpreters.begin(), kInterpreters.end(), program) != kInterpreters.end();
}

bool grant_holds(const SessionGrants* grants, std::string_view category) {
  return grants != nullptr && !grants->empty() && grants->contains(category);
}

// Whether a target word of rm, chmod or chown names a place the policy protects; nothing when the
// word is no target at all.
std::optional<bool> is_protected_target(std::string_view word) {
  std::string_view text = trim_chars(word, "'\";&");
  if (text.empty()) return std::nullopt;
  while (text.ends_with("/*")) text.remove_suffix(2);
  while (text.ends_with("/")) text.remove_suffix(1);
  if (text.empty()) return true;
  if (text == "$HOME" || text == "${HOME}" || text == "*" || text == "~") return true;
  if (!text.starts_with("/")) return false;
  const std::string_view below_root = text.substr(1);
  const std::string first = base::ascii_lower(below_root.substr(0, below_root.find('/')));
  static constexpr std::array<std::string_view, 18> kSystemFolders{
      "bin", "boot", "dev",    "etc",     "lib",     "lib64",   "opt",     "proc",    "root",
      "sbin", "sys", "usr",    "var",     "system",  "library", "volumes", "windows", "applications"};
  if (std::find(kSystemFolders.begin(), kSystemFolders.end(), first) != kSystemFolders.end()) return true;
  if (first == "home" || first == "users") {
    std::size_t components = 0;
    std::size_t at = 0;
    while (at <= below_root.size()) {
      const std::size_t end = std::min(below_root.find('/', at), below_root.size());
      if (end > at) ++components;
      at = end + 1;
    }
    return components <= 2;
  }
  return false;
}

// The reason "PROGRAM → TARGET" when one piece of a command removes recursively, or changes the
// mode or owner of, a protected place.
std::optional<std::string> destructive_piece(std::string_view piece) {
  std::vector<std::string_view> words;
  for (std::string_view raw : base::split_unicode_space(piece)) {
    const std::string_view word = trim_chars(raw, "'\"");
    if (!word.empty()) words.push_back(word);
  }
  std::size_t i = 0;
  while (i < words.size()) {
    const std::string wrapper = base::ascii_lower(after_last_slash(words[i]));
    if (!is_wrapper(wrapper)) break;
    ++i;
    while (i < words.size() && words[i].starts_with("-")) {
      const bool takes_value = option_takes_value(wrapper, words[i]);
      ++i;
      if (takes_value && i < words.size()) ++i;
    }
  }
  if (i >= words.size()) return std::nullopt;
  const std::string program = base::ascii_lower(after_last_slash(words[i]));
  const auto rest = std::span(words).subspan(i + 1);
  if (program == "rm") {
    const bool recursive = std::any_of(rest.begin(), rest.end(), [](std::string_view w) {
      if (w == "--recursive") return true;
      if (!w.starts_with("-") || w.starts_with("--")) return false;
      return contains(w.substr(1), "r") || contains(w.substr(1), "R");
    });
    if (!recursive) return std::nullopt;
  } else if (program != "chmod" && program != "chown") {
    return std::nullopt;
  }
  for (std::string_view target : rest) {
    if (target.starts_with("-")) continue;
    if (is_protected_target(target).value_or(false)) return fmt::format("{} → {}", program, target);
  }
  return std::nullopt;
}

class Run {
 public:
  explicit Run(bool hard_deny) : hard_deny_(hard_deny) {}

  // A violation: with `hard_deny` the refusal ends the run, else the hint is kept.
  bool violate(std::string refusal, std::string hint) {
    if (hard_deny_) {
      refusal_ = std::move(refusal);
      return true;
    }
    outcome_.hints.push_back(std::move(hint));
    return false;
  }
  void refuse(std::string refusal) { refusal_ = std::move(refusal); }
  void hint(std::string text) { outcome_.hints.push_back(std::move(text)); }
  void mark_quoted_expansion() { outcome_.quoted_expansion = true; }
  bool refused() const { return refusal_.has_value(); }

  Result<ShellPolicyOutcome> result() && {
    if (refusal_) return std::unexpected(Error(std::move(*refusal_)));
    return std::move(outcome_);
  }

 private:
  bool hard_deny_;
  std::optional<std::string> refusal_;
  ShellPolicyOutcome outcome_;
};

void check_destructive(std::string_view command, const std::string& normalized, const std::string& lower, Run& run) {
  for (const std::string& piece : split_shell_unquoted(command, is_command_separator_char)) {
    if (auto reason = destructive_piece(piece)) {
      if (run.violate(fmt::format(fmt::runtime(kDestructiveRefusal), *reason),
                      fmt::format("破坏性操作提示（{}）。边界=沙箱时仅警告；裸 Local 会硬拒。可关闭「阻止破坏性命令」（不推荐）。",
                                  *reason)))
        return;
      break;
    }
  }
  static constexpr std::array<std::string_view, 8> kPatterns{
      "mkfs", "mke2fs", "dd if=/dev/zero", "dd if=/dev/urandom", ":(){ ", " :(){", "grub-install", "dd if=/dev/"};
  for (std::string_view pattern : kPatterns) {
    if (!contains(normalized, pattern)) continue;
    if (run.violate(fmt::format(fmt::runtime(kDestructiveRefusal), pattern),
                    fmt::format("破坏性模式提示（{}）。沙箱边界下不硬拒。", pattern)))
      return;
  }
  static constexpr std::array<std::string_view, 4> kDiskPatterns{"format c:", "rd /s /q c:", "del /f /s /q c:",
                                                                "diskpart"};
  for (std::string_view pattern : kDiskPatterns) {
    if (!contains(lower, pattern)) continue;
    if (run.violate("命令被安全策略拒绝（破坏性操作）", "破坏性操作提示（Windows 格式化/磁盘）")) return;
  }
}

}  // namespace

std::optional<std::string> find_pipe_to_interpreter(std::string_view command) {
  std::vector<std::string> stages;
  bool after_dropped = false;
  for (std::string& piece : split_shell_unquoted(command, is_pipe_char)) {
    if (base::trim_unicode_space(piece).empty()) {
      after_dropped = true;
      continue;
    }
    if (after_dropped && !stages.empty()) {
      stages.back() += "||" + piece;
    } else {
      stages.push_back(std::move(piece));
    }
    after_dropped = false;
  }
  if (stages.size() < 2) return std::nullopt;
  auto prepare = [](std::string_view word) { return after_last_slash(trim_chars(word, "'\";&")); };
  for (std::size_t s = 1; s < stages.size(); ++s) {
    const std::vector<std::string_view> words = base::split_unicode_space(stages[s]);
    if (words.empty()) continue;
    std::string program = base::ascii_lower(prepare(words[0]));
    if (is_wrapper(program)) {
      const std::string wrapper = program;
      std::optional<std::string> found;
      for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view word = prepare(words[i]);
        if (!word.starts_with("-")) {
          found = base::ascii_lower(word);
          break;
        }
        if (option_takes_value(wrapper, word)) ++i;
      }
      if (!found) continue;
      program = *found;
    }
    if (is_interpreter(program)) return std::string(base::trim_unicode_space(stages[s]));
  }
  return std::nullopt;
}

std::optional<std::string_view> find_inline_interpreter(std::string_view command) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kPatterns{{
      {"/bin/bash -c ", "bash -c"},
      {"/bin/sh -c ", "sh -c"},
      {"/bin/zsh -c ", "zsh -c"},
      {"/bin/dash -c ", "dash -c"},
      {"bash -c ", "bash -c"},
      {"sh -c ", "sh -c"},
      {"zsh -c ", "zsh -c"},
      {"dash -c ", "dash -c"},
      {"bash -lc ", "bash -lc"},
      {"eval ", "eval"},
      {" source ", "source"},
      {"source ", "source"},
  }};
  const std::string normalized = normalize_command_text(command);
  for (const auto& [pattern, label] : kPatterns)
    if (contains(normalized, pattern)) return label;
  return std::nullopt;
}

bool mentions_curl_or_wget(std::string_view command) {
  const std::string lower = base::to_unicode_lower(command);
  auto is_word_char = [](char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; };
  for (std::string_view name : {std::string_view("curl"), std::string_view("wget")}) {
    for (std::size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
      if (at > 0 && is_word_char(lower[at - 1])) continue;
      std::size_t end = at + name.size();
      if (std::string_view(lower).substr(end).starts_with(".exe")) end += 4;
      if (end == lower.size() || !is_word_char(lower[end])) return true;
    }
  }
  return false;
}

Result<ShellPolicyOutcome> check_shell_command_policy(std::string_view command, const config::PermissionSet& set,
                                                      const SessionGrants* grants, bool hard_deny) {
  const config::SecurityPolicySettings& security = set.security;
  const std::string normalized = normalize_command_text(command);
  const std::string lower = base::to_unicode_lower(command);
  Run run(hard_deny);

  if (security.block_destructive) {
    check_destructive(command, normalized, lower, run);
    if (run.refused()) return std::move(run).result();
  }

  if (!grant_holds(grants, "curl_wget") && !security.allow_curl_wget && mentions_curl_or_wget(command)) {
    log::warn("ai.permissions",
              fmt::format("[#120诊断] 拒绝 curl/wget｜allow_curl_wget={}｜session_grants={}｜命中={}",
                          security.allow_curl_wget,
                          grants ? fmt::format("Some({})", grants->size()) : std::string("None"),
                          grants != nullptr && grants->contains("curl_wget")));
    run.refuse(fmt::format(
        "命令被安全策略拒绝（wget/curl 未授权）。可请用户开启「允许 wget/curl」，或使用 request_security_permission 申请 "
        "policy=`{}`。",
        "curl_wget"));
    return std::move(run).result();
  }

  const bool pipes_allowed = grant_holds(grants, "pipe_to_shell") || security.allow_pipe_to_shell;
  if (!pipes_allowed) {
    if (auto stage = find_pipe_to_interpreter(command)) {
      if (run.violate(fmt::format("命令被安全策略拒绝（管道执行未授权: {}）。可申请 policy=`{}`。", *stage, "pipe_to_shell"),
                      fmt::format("管道/解释器包装提示（{}）。可申请 policy=`{}`。", *stage, "pipe_to_shell")))
        return std::move(run).result();
    }
    if (auto label = find_inline_interpreter(command)) {
      if (run.violate(fmt::format("命令被安全策略拒绝（解释器 -c 未授权: {}）。可申请 policy=`{}`。", *label, "pipe_to_shell"),
                      fmt::format("解释器 -c 包装提示（{}）。可申请 policy=`{}`。", *label, "pipe_to_shell")))
        return std::move(run).result();
    }
  }

  if (!grant_holds(grants, "base64_exec") && !security.allow_base64_exec && contains(lower, "base64") &&
      (find_pipe_to_interpreter(command) || contains(lower, "eval"))) {
    if (run.violate(fmt::format("命令被安全策略拒绝（base64 解码执行未授权）。可申请 policy=`{}`。", "base64_exec"),
                    fmt::format("base64 解码执行提示。可申请 policy=`{}`。", "base64_exec")))
      return std::move(run).result();
  }

  if (!pipes_allowed) {
    if (auto kind = classify_shell_expansion(command)) {
      const std::string_view label = shell_expansion_label(*kind);
      const std::string hint = fmt::format("shell 词法提示（{}）。可申请 policy=`{}`。", label, "pipe_to_shell");
      if (!hard_deny) {
        run.hint(hint);
      } else if (*kind == ShellExpansionKind::QuotedVariable) {
        run.hint(hint);
        run.mark_quoted_expansion();
      } else {
        run.refuse(fmt::format("命令被安全策略拒绝（{}）。可申请 policy=`{}`。", label, "pipe_to_shell"));
      }
    }
  }
  return std::move(run).result();
}

}  // namespace zelt::permissions
