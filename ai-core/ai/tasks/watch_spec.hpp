// A watch: a probe run at an interval, a criterion that judges its outcome, and what a failed
// check does. A watch travels as the definition of a task's watch trigger; the watch worker that runs
// the probes is built with the task store.
//
// Inside a trigger the definition is read from the trigger's held members, so the probe's and the
// criterion's `kind` may also be a variant position (1 is `shell`) and a surplus array element is
// refused as "N elements in sequence"; the scheduling tool's `watch` argument is read by the same
// rules (watch_spec_from_value). Every key is written; `cwd` as null when absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/tasks/task_enums.hpp"
#include "ai/tasks/task_keys.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

enum class NotificationSeverity : std::uint8_t { Info, Warning, Critical };
constexpr auto record_words(record::of<NotificationSeverity>) {
  return record::words<NotificationSeverity>("NotificationSeverity", "info", "warning", "critical");
}

namespace watch_probe {
struct Http {
  std::string url;
  std::uint64_t timeout_secs = 10;
  bool operator==(const Http&) const = default;
};
constexpr auto record_fields(record::of<Http>) {
  return record::describe<Http>("Http", record::field("url", &Http::url),
                                record::field("timeout_secs", &Http::timeout_secs, record::default_value));
}
struct Shell {
  std::string command;
  std::optional<std::string> cwd;  // the working folder; none: the server's
  std::uint64_t timeout_secs = 10;
  bool operator==(const Shell&) const = default;
};
constexpr auto record_fields(record::of<Shell>) {
  return record::describe<Shell>("Shell", record::field("command", &Shell::command),
                                 record::field("cwd", &Shell::cwd, record::default_value),
                                 record::field("timeout_secs", &Shell::timeout_secs, record::default_value));
}
struct ReadFile {
  std::string path;
  bool operator==(const ReadFile&) const = default;
};
constexpr auto record_fields(record::of<ReadFile>) {
  return record::describe<ReadFile>("ReadFile", record::field("path", &ReadFile::path));
}
}  // namespace watch_probe

struct WatchProbe : std::variant<watch_probe::Http, watch_probe::Shell, watch_probe::ReadFile> {
  using variant::variant;
};
constexpr auto record_variants(record::of<WatchProbe>) {
  namespace p = watch_probe;
  return record::tagged<WatchProbe>("WatchProbe", "kind", record::alt<p::Http>("http"), record::alt<p::Shell>("shell"),
                                    record::alt<p::ReadFile>("read_file"));
}
ZELT_RECORD_CODEC_DECLARE(WatchProbe);

namespace watch_criterion {
struct ExitSuccess {
  bool operator==(const ExitSuccess&) const = default;
};
// The criteria that look for one text in the probe's output (or the file), told apart by `I`.
inline constexpr std::string_view kNeedleCriterionNames[] = {"OutputContains", "OutputNotContains", "FileContains",
                                                             "FileNotContains"};
template <int I>
struct NeedleCriterion {
  std::string needle;
  bool operator==(const NeedleCriterion&) const = default;
};
template <int I>
constexpr auto record_fields(record::of<NeedleCriterion<I>>) {
  return record::describe<NeedleCriterion<I>>(kNeedleCriterionNames[I],
                                              record::field("needle", &NeedleCriterion<I>::needle));
}
using OutputContains = NeedleCriterion<0>;
using OutputNotContains = NeedleCriterion<1>;
using FileContains = NeedleCriterion<2>;
using FileNotContains = NeedleCriterion<3>;
struct FileExists {
  bool operator==(const FileExists&) const = default;
};
struct HttpStatus {
  std::uint16_t expected = 0;
  bool operator==(const HttpStatus&) const = default;
};
constexpr auto record_fields(record::of<HttpStatus>) {
  return record::describe<HttpStatus>("HttpStatus", record::field("expected", &HttpStatus::expected));
}
}  // namespace watch_criterion

struct WatchCriterion
    : std::variant<watch_criterion::ExitSuccess, watch_criterion::OutputContains, watch_criterion::OutputNotContains,
                   watch_criterion::FileExists, watch_criterion::FileContains, watch_criterion::FileNotContains,
                   watch_criterion::HttpStatus> {
  using variant::variant;
};
constexpr auto record_variants(record::of<WatchCriterion>) {
  namespace c = watch_criterion;
  return record::tagged<WatchCriterion>(
      "WatchCriterion", "kind", record::alt<c::ExitSuccess>("exit_success"),
      record::alt<c::OutputContains>("output_contains"), record::alt<c::OutputNotContains>("output_not_contains"),
      record::alt<c::FileExists>("file_exists"), record::alt<c::FileContains>("file_contains"),
      record::alt<c::FileNotContains>("file_not_contains"), record::alt<c::HttpStatus>("http_status"));
}
ZELT_RECORD_CODEC_DECLARE(WatchCriterion);

// One automatic repair command.
struct WatchFix {
  std::string command;
  std::uint64_t timeout_secs = 10;
  bool operator==(const WatchFix&) const = default;
};
constexpr auto record_fields(record::of<WatchFix>) {
  return record::describe<WatchFix>("WatchFix", record::field("command", &WatchFix::command),
                                    record::field("timeout_secs", &WatchFix::timeout_secs, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(WatchFix);

struct WatchOnIssue {
  std::vector<NotifyChannel> notify;
  NotificationSeverity severity = NotificationSeverity::Info;  // of an `on_issue` object without it
  bool ack_required = false;
  std::uint64_t escalate_after_secs = 0;
  std::uint32_t escalate_after_failures = 0;
  bool open_task = true;  // an issue raises a trigger event so that the owning task runs
  bool auto_fix_enabled = false;
  std::vector<WatchFix> auto_fix;
  bool operator==(const WatchOnIssue&) const = default;
};
constexpr auto record_fields(record::of<WatchOnIssue>) {
  using O = WatchOnIssue;
  return record::describe<O>(
      "WatchOnIssue", record::defaults, record::field("notify", &O::notify), record::field("severity", &O::severity),
      record::field("ack_required", &O::ack_required), record::field("escalate_after_secs", &O::escalate_after_secs),
      record::field("escalate_after_failures", &O::escalate_after_failures),
      record::field("open_task", &O::open_task), record::field("auto_fix_enabled", &O::auto_fix_enabled),
      record::field("auto_fix", &O::auto_fix));
}
ZELT_RECORD_CODEC_DECLARE(WatchOnIssue);

// The issue policy of a watch written without `on_issue`: warnings rather than the per-key info.
inline WatchOnIssue default_watch_on_issue() {
  WatchOnIssue o;
  o.severity = NotificationSeverity::Warning;
  return o;
}

struct WatchSpec {
  WatchProbe probe;
  WatchCriterion criterion;  // default: the command exits successfully
  std::uint64_t interval_secs = 120;
  std::uint64_t cooldown_secs = 300;
  WatchOnIssue on_issue = default_watch_on_issue();
  bool operator==(const WatchSpec&) const = default;
};
constexpr auto record_fields(record::of<WatchSpec>) {
  using S = WatchSpec;
  return record::describe<S>("WatchSpec", record::field("probe", &S::probe),
                             record::field("criterion", &S::criterion, record::default_value),
                             record::field("interval_secs", &S::interval_secs, record::default_value),
                             record::field("cooldown_secs", &S::cooldown_secs, record::default_value),
                             record::field("on_issue", &S::on_issue, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(WatchSpec);
static_assert(same_keys(record::declared_keys<WatchSpec>(), kWatchSpecKeys));

// Reads a watch definition from an in-memory JSON value (the scheduling tool's `watch` argument)
// by the rules of a definition held in a trigger: an object by key, an array by position, any
// other value refused with "invalid type: …, expected struct WatchSpec". Errors carry no position.
Result<WatchSpec> watch_spec_from_value(const nlohmann::json& value);
// The same for the issue policy and for one repair command ("expected struct WatchOnIssue",
// "expected struct WatchFix"); an array may leave out the trailing values that have defaults.
Result<WatchOnIssue> watch_on_issue_from_value(const nlohmann::json& value);
Result<WatchFix> watch_fix_from_value(const nlohmann::json& value);
// "watch 无效: {error}": the answer to a `watch` argument that does not read as a definition, with
// the reading error's own message.
std::string watch_error_text(const Error& reading);
static_assert(same_keys(record::declared_keys<WatchOnIssue>(), kWatchOnIssueKeys));
static_assert(same_keys(record::declared_keys<WatchFix>(), kWatchFixKeys));

}  // namespace zelt::tasks
