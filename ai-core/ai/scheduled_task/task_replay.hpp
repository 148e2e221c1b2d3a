// Replaying a recorded task run: the task as it stood when the run began (the record's task
// snapshot) runs again on a thread "task-replay", with the recorded upstream outputs, under its
// own id ("replay-" and 32 hexadecimal digits), so it leaves its own run record and history line
// and never touches the stored task list. By default the replay is read-only: the default run
// policy (automatic approval of read-only tools only) and a notice at the head of the prompt;
// allowing writes keeps the snapshot's policy and prompt. Each finished replay leaves one line of
// replays.jsonl (replay_record.hpp). A run has at most one replay in progress per process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai/scheduled_task/task_run.hpp"
#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/upstream_output.hpp"
#include "base/error.hpp"

namespace zelt::scheduled_task {

inline constexpr std::string_view kReplayReadOnlyNotice = "【只读回放：禁止写入/执行副作用工具；以下为原始任务 Prompt】";

// The task a replay runs: `snapshot` under `replay_id`, named "回放: {name}", without results or
// budget limits, and read-only unless `allow_write`.
tasks::AiTask replayed_task(tasks::AiTask snapshot, std::string_view replay_id, bool allow_write);

// A new replay id: "replay-" and a version-4 UUID as 32 lower-case hexadecimal digits.
std::string new_replay_id();

// Starts the replay of the run `source_run_id` and gives its id at once, or the refusal text.
// `waits` reaches the run's attempt loop (tests give it an attempt body); empty: the real run.
Result<std::string> start_task_replay(std::string_view source_run_id, bool allow_write, RunWaits waits = {});

// What the replay thread is handed.
struct ReplayJob {
  tasks::AiTask task;  // the replayed task
  std::string trigger;  // "replay:{source run id}"
  std::vector<tasks::UpstreamTaskOutput> upstream;
  std::string replay_id;
  std::string source_run_id;
  std::string task_id;  // of the replayed run
  std::string task_name;
  bool allow_write = false;
  std::int64_t started_at = 0;
  RunWaits waits;
};

// The replay thread's body: the run under the current configuration, its ReplayRecord appended,
// the source run's mark cleared.
void run_task_replay(ReplayJob job);

// Clears the in-progress mark of `source_run_id` (nothing when it has none).
void finish_replay_mark(std::string_view source_run_id);

}  // namespace zelt::scheduled_task
