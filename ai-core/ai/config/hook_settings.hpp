// The tool hooks, `task.hooks`: shell commands run before and after every tool call, with a time
// limit per command.
#pragma once

#include <cstdint>
#include <string>

#include "base/record/record.hpp"

namespace zelt::config {

// Every key defaults to its member initialiser, which is also the record default. The commands
// are stored as written; running them is the hook runner's job (they are shell lines the user
// set, run with ZELT_TOOL, ZELT_TOOL_ARGS, ZELT_HOOK_PHASE and, after a call, ZELT_TOOL_STATUS
// in their environment). Every key is always written.
struct HookSettings {
  bool enabled = false;
  std::string pre_tool;
  std::string post_tool;
  // The longest one hook command may run.
  std::uint32_t timeout_secs = 30;

  bool operator==(const HookSettings&) const = default;
};

constexpr auto record_fields(record::of<HookSettings>) {
  using R = HookSettings;
  using record::field;
  return record::describe<R>("HookSettings", record::defaults, field("enabled", &R::enabled),
                             field("pre_tool", &R::pre_tool), field("post_tool", &R::post_tool),
                             field("timeout_secs", &R::timeout_secs));
}
ZELT_RECORD_CODEC_DECLARE(HookSettings);

}  // namespace zelt::config
