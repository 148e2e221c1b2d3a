// When a task runs: its time rule (`TaskSchedule`) and the events that start it besides the rule
// (`TaskTrigger`). Both are objects tagged by "kind"; a trigger is also the payload of a trigger
// event, which fills the members that definitions leave absent. The numbers are carried as
// given: the next-run computation bounds hours, minutes and weekdays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "ai/tasks/watch_spec.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

namespace task_schedule {
struct Interval {
  std::uint32_t minutes = 0;
  bool operator==(const Interval&) const = default;
};
constexpr auto record_fields(record::of<Interval>) {
  return record::describe<Interval>("Interval", record::field("minutes", &Interval::minutes));
}
struct Daily {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::optional<std::string> timezone;  // none: the server's local zone
  bool operator==(const Daily&) const = default;
};
constexpr auto record_fields(record::of<Daily>) {
  return record::describe<Daily>("Daily", record::field("hour", &Daily::hour), record::field("minute", &Daily::minute),
                                 record::field("timezone", &Daily::timezone, record::default_value));
}
struct Weekly {
  std::uint8_t weekday = 0;  // 0 = Sunday
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::optional<std::string> timezone;
  bool operator==(const Weekly&) const = default;
};
constexpr auto record_fields(record::of<Weekly>) {
  return record::describe<Weekly>("Weekly", record::field("weekday", &Weekly::weekday),
                                  record::field("hour", &Weekly::hour), record::field("minute", &Weekly::minute),
                                  record::field("timezone", &Weekly::timezone, record::default_value));
}
struct Cron {
  std::string expr;
  std::optional<std::string> timezone;
  bool operator==(const Cron&) const = default;
};
constexpr auto record_fields(record::of<Cron>) {
  return record::describe<Cron>("Cron", record::field("expr", &Cron::expr),
                                record::field("timezone", &Cron::timezone, record::default_value));
}
struct Once {
  std::int64_t at = 0;  // seconds since 1970-01-01 UTC
  std::optional<std::string> timezone;
  bool operator==(const Once&) const = default;
};
constexpr auto record_fields(record::of<Once>) {
  return record::describe<Once>("Once", record::field("at", &Once::at),
                                record::field("timezone", &Once::timezone, record::default_value));
}
}  // namespace task_schedule

struct TaskSchedule : std::variant<task_schedule::Interval, task_schedule::Daily, task_schedule::Weekly,
                                   task_schedule::Cron, task_schedule::Once> {
  using variant::variant;
};
constexpr auto record_variants(record::of<TaskSchedule>) {
  namespace s = task_schedule;
  return record::tagged<TaskSchedule>("TaskSchedule", "kind", record::alt<s::Interval>("interval"),
                                      record::alt<s::Daily>("daily"), record::alt<s::Weekly>("weekly"),
                                      record::alt<s::Cron>("cron"), record::alt<s::Once>("once"));
}
ZELT_RECORD_CODEC_DECLARE(TaskSchedule);

namespace task_trigger {
struct FileSaved {
  std::string path_glob;  // in an event: the saved file's path
  bool operator==(const FileSaved&) const = default;
};
constexpr auto record_fields(record::of<FileSaved>) {
  return record::describe<FileSaved>("FileSaved", record::field("path_glob", &FileSaved::path_glob));
}
struct GitCommit {
  bool operator==(const GitCommit&) const = default;
};
struct RemoteMessage {
  bool operator==(const RemoteMessage&) const = default;
};
struct Webhook {
  std::string id;
  std::string secret;                      // in an event: the secret the caller presented
  std::optional<std::string> secret_hash;  // events only
  std::optional<std::string> payload;      // events only: the request's content
  bool operator==(const Webhook&) const = default;
};
constexpr auto record_fields(record::of<Webhook>) {
  using W = Webhook;
  return record::describe<W>("Webhook", record::field("id", &W::id), record::field("secret", &W::secret),
                             record::field("secret_hash", &W::secret_hash, record::default_value, record::skip_if_none),
                             record::field("payload", &W::payload, record::default_value, record::skip_if_none));
}
struct HealthCheck {
  std::string url;
  std::uint64_t interval_secs = 120;
  std::uint64_t timeout_secs = 10;
  std::uint32_t failure_threshold = 2;
  std::optional<std::uint16_t> expected_status;  // none: any success status
  std::uint64_t cooldown_secs = 300;
  std::optional<bool> ok;              // events only: false for a failed check
  std::optional<std::uint16_t> status;  // events only: the status seen
  std::optional<std::string> error;     // events only
  bool operator==(const HealthCheck&) const = default;
};
constexpr auto record_fields(record::of<HealthCheck>) {
  using H = HealthCheck;
  constexpr auto optional = [](auto key, auto member) {
    return record::field(key, member, record::default_value, record::skip_if_none);
  };
  return record::describe<H>("HealthCheck", record::field("url", &H::url),
                             record::field("interval_secs", &H::interval_secs, record::default_value),
                             record::field("timeout_secs", &H::timeout_secs, record::default_value),
                             record::field("failure_threshold", &H::failure_threshold, record::default_value),
                             optional("expected_status", &H::expected_status),
                             record::field("cooldown_secs", &H::cooldown_secs, record::default_value),
                             optional("ok", &H::ok), optional("status", &H::status), optional("error", &H::error));
}
// The key under which a watch trigger carries its watch definition (fixed by the stored form).
inline constexpr const char* kWatchDefinitionKey = "s" "pec";

struct Watch {
  std::string id;
  WatchSpec definition;
  std::optional<bool> issue;           // events only: the watch found an issue
  std::optional<std::string> evidence;  // events only
  bool operator==(const Watch&) const = default;
};
constexpr auto record_fields(record::of<Watch>) {
  using W = Watch;
  return record::describe<W>("Watch", record::field("id", &W::id), record::field(kWatchDefinitionKey, &W::definition),
                             record::field("issue", &W::issue, record::default_value, record::skip_if_none),
                             record::field("evidence", &W::evidence, record::default_value, record::skip_if_none));
}
struct TaskCompleted {
  std::string task_id;
  std::optional<bool> require_success;  // definitions: none runs on any outcome
  std::optional<bool> success;          // events: the finished run's outcome
  bool operator==(const TaskCompleted&) const = default;
};
constexpr auto record_fields(record::of<TaskCompleted>) {
  using T = TaskCompleted;
  return record::describe<T>("TaskCompleted", record::field("task_id", &T::task_id),
                             record::field("require_success", &T::require_success, record::default_value),
                             record::field("success", &T::success, record::default_value));
}
}  // namespace task_trigger

struct TaskTrigger : std::variant<task_trigger::FileSaved, task_trigger::GitCommit, task_trigger::RemoteMessage,
                                  task_trigger::Webhook, task_trigger::HealthCheck, task_trigger::Watch,
                                  task_trigger::TaskCompleted> {
  using variant::variant;
};
constexpr auto record_variants(record::of<TaskTrigger>) {
  namespace t = task_trigger;
  return record::tagged<TaskTrigger>(
      "TaskTrigger", "kind", record::alt<t::FileSaved>("file_saved"), record::alt<t::GitCommit>("git_commit"),
      record::alt<t::RemoteMessage>("remote_message"), record::alt<t::Webhook>("webhook"),
      record::alt<t::HealthCheck>("health_check"), record::alt<t::Watch>("watch"),
      record::alt<t::TaskCompleted>("task_completed"));
}
ZELT_RECORD_CODEC_DECLARE(TaskTrigger);

}  // namespace zelt::tasks
