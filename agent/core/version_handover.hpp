// Hand-over of a run to the installed current version of the agent, so that an update installed
// into the versions folder takes effect on the next start of any older copy, and an updated
// process can become the new version in place.
#pragma once

#include "base/error.hpp"

namespace zelt::core {

// Does nothing when ZELT_AGENT_NO_REEXEC or PELORA_LAUNCHED_BY_LAUNCHER is set (to any value,
// also empty), or when the program runs from the install layout's `versions` folder. Under the
// agent identity it first copies a legacy `current` marker into the update state folder. Then
// `switch_to_current_version`; its failure is dropped and start-up goes on. Main thread, before
// anything else runs.
void reexec_current_version();

// Replaces this process's image with the current version's executable (same arguments, as bytes;
// the same environment plus ZELT_AGENT_NO_REEXEC=1), so the exit status the caller's parent sees
// is the new version's. Returns only on failure: "current 未指向可执行文件", "已经是 current 指向的版本",
// "spawn 失败：{}" or the system error text. Writes "[update] 启动自检：切换到 {}（当前 {}）" to
// standard error first. Ending the image ends every other thread: callers that run a server shut
// it down before.
Result<void> switch_to_current_version();

// `switch_to_current_version`; on failure writes "[update] 原地切换到新版本失败：{}（退回 exit 交给
// restart waiter）" to standard error and returns.
void restart_in_place();

}  // namespace zelt::core
