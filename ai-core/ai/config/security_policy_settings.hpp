// The policy for risky shell commands, held under `permissions.security`: downloads with curl or
// wget, piping into a shell, running base64-decoded text, and destructive commands.
#pragma once

#include "base/record/record.hpp"

namespace zelt::config {

// Every key defaults; `{}`, `[]` and a permission set without `security` all give the member
// initialisers. Every key is always written.
struct SecurityPolicySettings {
  bool allow_curl_wget = false;
  bool allow_pipe_to_shell = false;
  // Decoding base64 text and piping the result into execution.
  bool allow_base64_exec = false;
  bool block_destructive = true;

  bool operator==(const SecurityPolicySettings&) const = default;
};

constexpr auto record_fields(record::of<SecurityPolicySettings>) {
  using R = SecurityPolicySettings;
  using record::field;
  return record::describe<R>("SecurityPolicySettings", record::defaults, field("allow_curl_wget", &R::allow_curl_wget),
                             field("allow_pipe_to_shell", &R::allow_pipe_to_shell),
                             field("allow_base64_exec", &R::allow_base64_exec),
                             field("block_destructive", &R::block_destructive));
}
ZELT_RECORD_CODEC_DECLARE(SecurityPolicySettings);

}  // namespace zelt::config
