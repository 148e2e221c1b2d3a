// The external automation hook API (the server's `/api/hook/` routes, through which scripts and
// build jobs start unattended agent runs), held under the top-level key `automation_hook`.
#pragma once

#include <string>

#include "base/record/record.hpp"

namespace zelt::config {

// Every key defaults to its member initialiser, which is also the record default: an absent
// `enabled` means true on every road. The hook routes admit the bearer `token` (trimmed), the
// server's admin token in `x-auth` or a live web-login session; only while neither `token` nor an
// admin token is set, and the server runs without an API token, do they admit a local program
// (a loopback peer whose Host and Origin are loopback too) without credentials. `token` is a
// secret (task_secret_fields.hpp), stored here as the file holds it. Every key is always written.
struct AutomationHookSettings {
  bool enabled = true;
  std::string token;
  // The default of a hook-started run's permission to use every tool without confirmation.
  bool default_allow_all_tools = false;

  bool operator==(const AutomationHookSettings&) const = default;
};

constexpr auto record_fields(record::of<AutomationHookSettings>) {
  using R = AutomationHookSettings;
  using record::field;
  return record::describe<R>("AutomationHookSettings", record::defaults, field("enabled", &R::enabled),
                             field("token", &R::token),
                             field("default_allow_all_tools", &R::default_allow_all_tools));
}
ZELT_RECORD_CODEC_DECLARE(AutomationHookSettings);

}  // namespace zelt::config
