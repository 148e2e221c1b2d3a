// Trigger events: what starts a task besides its schedule (a saved file, a webhook call, a failed
// health check, a watch issue, another task's finished run). Whoever sees one records it here; the
// scheduler's next poll drains them all and matches them against the tasks' triggers. Each event
// is kept twice: in a process-wide queue, and appended to `ai/tasks/triggers.jsonl` under
// `ai/tasks.json.lock`, so that events raised by other processes on the data directory reach the
// scheduling process too. Also the rule by which an event matches a task, and what an event hands
// to the run it starts (its key and its payload).
//
// Thread-safety: any thread. Recording and draining wait for the store lock, so not on a network
// thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/task_schedule.hpp"
#include "ai/tasks/upstream_output.hpp"

namespace zelt::tasks {

// An occurrence is a trigger value whose event members (`ok`, `issue`, `payload`, …) carry what
// happened.
using TaskEvent = TaskTrigger;

// `ai/tasks/triggers.jsonl` in the data directory.
std::filesystem::path triggers_path();

// Records one event in the file and in this process's queue; never fails (a failed write loses
// only the file copy). Does not wake the scheduler: callers that want a prompt start call
// governor::wake_scheduler() afterwards.
void notify_task_event(TaskEvent event);

// Appends one compact line to the event file while holding the store lock (waited for; without
// it nothing is written). A webhook secret that the caller supplied is never written: the line
// carries its SHA-256 as `secret_hash` instead, which matches the same triggers.
void append_task_event(const TaskEvent& event);

// Takes the event file's events in file order under the store lock and deletes the file; empty
// and undecodable lines are skipped. Without the lock, and when the file cannot be read, nothing
// is taken and the file is kept for a later drain.
std::vector<TaskEvent> take_persisted_task_events();

// Every pending event: this process's queue first (emptied), then the file's. An event recorded
// in this process comes back twice (queue and file); the poll starts a task once per poll.
std::vector<TaskEvent> drain_task_events();

// The trigger text a run started by `event` carries: "event:webhook:{id}", "event:health:{url}",
// "event:watch:{id}", else "event:" and the event's debug text ("FileSaved { path_glob: … }").
std::string task_event_key(const TaskEvent& event);

// What the run learns of the event as its one upstream entry: a webhook's non-blank payload, a
// failed health check, a watch issue with evidence. Empty for every other event.
std::vector<UpstreamTaskOutput> task_event_upstream(const TaskEvent& event);

// Whether two secrets are equal, in a time that depends on their lengths only.
bool same_secret(std::string_view a, std::string_view b);

// Whether one of an enabled, unpaused task's triggers matches `event`. Webhook secrets are
// compared in constant time (lengths first), also through the SHA-256 of the trigger's secret
// when the event carries only `secret_hash`; a trigger without a secret never matches.
bool task_matches_event(const AiTask& task, const TaskEvent& event);

}  // namespace zelt::tasks
