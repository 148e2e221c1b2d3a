// The running state of the watches, as the watch worker keeps it in `watch_state.json` (one view
// per watch) and the tasks interface lists it. The worker takes a file that is missing or does not
// read as empty state; the reader only fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

// In the array form all eight values must be given, the optional ones as null or a value; a short
// array's error counts the elements given.
struct WatchView {
  std::string id;  // the watch's id; names the entry
  std::int64_t next_run_at = 0;
  std::optional<std::int64_t> last_run_at;
  std::optional<bool> last_ok;  // the last run found no issue
  std::optional<std::string> last_probe;  // what was probed: "shell:…", "http:…" or "file:…"
  std::optional<std::string> last_error;
  std::uint32_t consecutive_issues = 0;  // 0 after a run without an issue
  std::optional<std::int64_t> last_fired_at;
  bool operator==(const WatchView&) const = default;
};
constexpr auto record_fields(record::of<WatchView>) {
  using V = WatchView;
  return record::describe<V>(
             "WatchView", record::field("id", &V::id), record::field("next_run_at", &V::next_run_at),
             record::field("last_run_at", &V::last_run_at), record::field("last_ok", &V::last_ok),
             record::field("last_probe", &V::last_probe), record::field("last_error", &V::last_error),
             record::field("consecutive_issues", &V::consecutive_issues),
             record::field("last_fired_at", &V::last_fired_at))
      .with(record::LengthCount::elements_read);
}

// The whole of `watch_state.json`; both keys may be missing, so a short array never fails. The
// list key is `checks`, as in the health-check file.
struct WatchStateFile {
  std::uint32_t version = 0;  // the worker writes 1
  std::vector<WatchView> checks;
  bool operator==(const WatchStateFile&) const = default;
};
constexpr auto record_fields(record::of<WatchStateFile>) {
  using F = WatchStateFile;
  return record::describe<F>("WatchStateFile", record::defaults, record::field("version", &F::version),
                             record::field("checks", &F::checks));
}

// The counts a run of every watch at once reports (the tasks interface's reply); only written,
// every key always.
struct WatchRunSummary {
  std::uint64_t checked = 0;
  std::uint64_t ok = 0;
  std::uint64_t failed = 0;
  std::uint64_t fired = 0;  // issues that raised a trigger event
  std::uint64_t fixed = 0;  // issues the fix commands cleared
  bool operator==(const WatchRunSummary&) const = default;
};
constexpr auto record_fields(record::of<WatchRunSummary>) {
  using S = WatchRunSummary;
  return record::describe<S>("WatchRunSummary", record::defaults, record::field("checked", &S::checked),
                             record::field("ok", &S::ok), record::field("failed", &S::failed),
                             record::field("fired", &S::fired), record::field("fixed", &S::fixed));
}

// The field position of a view's key, or 8 for any other key (skipped with its value).
std::size_t watch_view_field_from_str(std::string_view key);

// The whole text of a watch_state.json; only white space may follow the record.
Result<WatchStateFile> watch_state_file_from_json(std::string_view text);

// The text of a watch_state.json: indented by two spaces, every key of every view written.
std::string watch_state_file_to_json(const WatchStateFile& file);

}  // namespace zelt::tasks
