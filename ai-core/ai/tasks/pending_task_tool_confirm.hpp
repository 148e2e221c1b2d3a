// A tool call of an unattended task run that the executor held back for a person's approval, as
// the task confirmation queue (task_confirm_queue.hpp) keeps it: one record per line of
// `pending_confirms.jsonl`, read with record::read_record_lines so that a line that does not read
// costs only itself. The record's own writers give its general form, the 14 fields without
// `args_enc`, which every view of an entry shows; only the queue's line adds `args_enc`.
//
// In the file, the strings of `args` that hold secrets are masked (the queue appends its lines
// through the log's redaction), so `args_enc` holds the only complete copy of the arguments,
// encrypted: it is never logged, shown or returned by a view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

inline constexpr std::string_view kPendingArgsEncKey = "args_enc";

// The array form may stop after `created_at`; a short array's error counts by position (the place
// of the first required value it does not reach: 0 to 4, 6 or 8).
struct PendingTaskToolConfirm {
  std::string id;  // a hyphenated lower-case version-4 UUID
  std::string task_id;
  std::string task_name;
  std::string tool_name;
  nlohmann::json args;  // any JSON value, null included
  // The compact text of `args` in the secret guard's encrypted-value form; none when the
  // encryption failed, so an approval has only `args` to run with.
  std::optional<std::string> args_enc;
  std::string summary;  // what a reviewer is shown
  std::optional<std::string> workspace;
  std::int64_t created_at = 0;
  std::vector<std::string> approval_sources;  // the chat sources that may approve it from a chat
  std::int64_t expires_at = 0;  // below 1: never lapses
  std::string origin;  // why it was held: "policy_denied" or "queue_high_risk"
  // SHA-256 (lower-case hex) of the tool's canonical name and the compact text of `args`: a call
  // queued again while one with the same task and hash waits returns the waiting one.
  std::string args_hash;
  std::optional<std::string> session_org_id;
  std::int64_t notified_at = 0;  // when the approver was told; 0 until then
  bool operator==(const PendingTaskToolConfirm&) const = default;
};
constexpr auto record_fields(record::of<PendingTaskToolConfirm>) {
  using C = PendingTaskToolConfirm;
  return record::describe<C>(
      "PendingTaskToolConfirm", record::defaults, record::field("id", &C::id, record::required),
      record::field("task_id", &C::task_id, record::required),
      record::field("task_name", &C::task_name, record::required),
      record::field("tool_name", &C::tool_name, record::required), record::field("args", &C::args, record::required),
      record::field(kPendingArgsEncKey, &C::args_enc, record::never_written),
      record::field("summary", &C::summary, record::required), record::field("workspace", &C::workspace),
      record::field("created_at", &C::created_at, record::required),
      record::field("approval_sources", &C::approval_sources), record::field("expires_at", &C::expires_at),
      record::field("origin", &C::origin), record::field("args_hash", &C::args_hash),
      record::field("session_org_id", &C::session_org_id), record::field("notified_at", &C::notified_at));
}
ZELT_RECORD_CODEC_DECLARE(PendingTaskToolConfirm);

// The field position of a key, or 15 for any other key (skipped with its value).
std::size_t pending_task_tool_confirm_field_from_str(std::string_view key);

// The text of one line of pending_confirms.jsonl; only white space may follow the record.
Result<PendingTaskToolConfirm> pending_task_tool_confirm_from_json(std::string_view line);

// One line of pending_confirms.jsonl (no line feed): the general form's members with `args_enc`
// added when it holds a text (never as null or ""), compact, keys in ascending byte order. None
// when the entry cannot be written as JSON (a text that is not UTF-8).
std::optional<std::string> pending_confirm_to_line(const PendingTaskToolConfirm& confirm);

}  // namespace zelt::tasks
