// The security policy for shell commands, judged on the command's text before it runs: destructive
// file-system and disk operations, downloads with curl or wget, piping into an interpreter or an
// inline interpreter script, running base64-decoded text, and shell expansions whose effect the
// text does not show. Each kind is lifted by one `security` switch of the permission set or a
// session grant of its category; destructive commands are judged only while `block_destructive`
// is on. The checks are lexical by design and over-match on purpose (a plain substring "sh -c "
// also matches inside "ssh -c ").
//
// With `hard_deny` (the command runs directly on the host) the first violation refuses; without
// it (a sandbox contains the command) each violation adds a hint and every check runs, except the
// curl/wget rule, which refuses in both modes. No state; any thread; the one side effect is the
// WARN line of the curl/wget refusal under "ai.permissions".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/permission_settings.hpp"
#include "ai/permissions/permission_category.hpp"
#include "base/error.hpp"

namespace zelt::permissions {

struct ShellPolicyOutcome {
  std::vector<std::string> hints;  // in the order the checks produced them
  bool quoted_expansion = false;   // with `hard_deny` only: a variable expanded inside double quotes

  bool operator==(const ShellPolicyOutcome&) const = default;
};

// The outcome of a command that may run, or its refusal: the error's message is the text the
// shell tool returns to the model instead of running the command.
Result<ShellPolicyOutcome> check_shell_command_policy(std::string_view command, const config::PermissionSet& set,
                                                      const SessionGrants* grants, bool hard_deny);

// The first pipeline stage after the first that feeds an interpreter (through at most one
// wrapper such as `sudo` or `env`), trimmed, as written; or nothing.
std::optional<std::string> find_pipe_to_interpreter(std::string_view command);

// The label of the first inline-interpreter pattern ("bash -c", "eval", …) in the normalised
// command, or nothing.
std::optional<std::string_view> find_inline_interpreter(std::string_view command);

// True when the lower-cased command names curl or wget as a word of its own (an ".exe" after it
// allowed): "curl", "/usr/bin/wget", "curl.exe", but not "libcurl", "curl-config" or "wget2".
bool mentions_curl_or_wget(std::string_view command);

}  // namespace zelt::permissions
