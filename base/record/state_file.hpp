// JSON state files with defaults: the one helper every store reads and writes its file through.
// Files are parsed by the record engine's reader (record.hpp), so a warning names what is wrong in
// the program's wording with line and column. A missing file gives the defaults; an unreadable one is copied aside as "<file>.corrupt.bak"
// with one warning in the log before the defaults are used, so a later save never destroys the
// only copy. Writes are atomic. Guard a read-modify-write between processes with
// `FileLock::try_lock_sibling(file)` (base/file_lock.hpp).
//
//   auto tasks = read_state_text<TaskStore>(path, [](std::string_view t) { return from_text<TaskStore>(t); });
//   if (tasks.load == StateLoad::Unreadable && guards_access) fail closed;
//   write_state_file(path, encode(tasks.value));
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"

namespace zelt::record {

// How a state file's read went.
enum class StateLoad {
  Missing,     // no file: defaults
  Loaded,      // read and decoded
  Unreadable,  // could not be read, parsed or decoded: copied aside, warned, defaults
};

// Decodes the parsed file; an error marks the file unreadable.
using StateDecoder = std::function<Result<void>(const nlohmann::json& value)>;
// Decodes the file's whole text (a record's text entry: one pass, a repeated key and anything but
// whitespace after the value refused, faults with their line and column); an error marks the file
// unreadable.
using StateTextDecoder = std::function<Result<void>(std::string_view text)>;

// "<file>.corrupt.bak".
std::filesystem::path corrupt_backup_path(const std::filesystem::path& file);

// Reads and parses `file` and hands the value to `decode`. On failure the file's bytes go to
// `corrupt_backup_path(file)` (replacing an older copy) and one WARN line goes to the early log
// under "state_file"; a file that stays unchanged and unreadable is not copied or reported again
// by this process. Any thread; `decode` runs on the calling thread.
StateLoad load_state_file(const std::filesystem::path& file, const StateDecoder& decode);
// The same, handing `decode` the file's text instead of a parsed value.
StateLoad load_state_text(const std::filesystem::path& file, const StateTextDecoder& decode);

template <typename T>
struct StateRead {
  T value;
  StateLoad load;
};

namespace detail {
// The loader's decoder that keeps what `decode` made of its input (a parsed value or a text) in
// `out`, or passes its error on.
template <typename T, typename Decode>
auto keep_decoded(T& out, Decode& decode) {
  return [&out, &decode](const auto& input) -> Result<void> {
    auto decoded = decode(input);
    if (!decoded) return std::unexpected(std::move(decoded).error());
    out = std::move(*decoded);
    return {};
  };
}
}  // namespace detail

// Reads `file` into a T through `decode` (a callable `Result<T>(const nlohmann::json&)`),
// falling back to `defaults` when the file is missing or unreadable.
template <typename T, typename Decode>
StateRead<T> read_state(const std::filesystem::path& file, Decode&& decode, T defaults = T{}) {
  StateRead<T> out{std::move(defaults), StateLoad::Missing};
  out.load = load_state_file(file, detail::keep_decoded(out.value, decode));
  return out;
}

// Reads `file` into a T through `decode` (a callable `Result<T>(std::string_view)`, as a
// record's `from_text<T>`), falling back to `defaults` when the file is missing or unreadable.
//
//   auto ledger = read_state_text<LedgerFile>(path, [](std::string_view t) { return from_text<LedgerFile>(t); });
template <typename T, typename Decode>
StateRead<T> read_state_text(const std::filesystem::path& file, Decode&& decode, T defaults = T{}) {
  StateRead<T> out{std::move(defaults), StateLoad::Missing};
  out.load = load_state_text(file, detail::keep_decoded(out.value, decode));
  return out;
}

// The value alone, for stores where an unreadable file means nothing more than the defaults.
template <typename T, typename Decode>
T read_state_or_default(const std::filesystem::path& file, Decode&& decode, T defaults = T{}) {
  return read_state<T>(file, std::forward<Decode>(decode), std::move(defaults)).value;
}
template <typename T, typename Decode>
T read_state_text_or_default(const std::filesystem::path& file, Decode&& decode, T defaults = T{}) {
  return read_state_text<T>(file, std::forward<Decode>(decode), std::move(defaults)).value;
}

enum class JsonLayout {
  Pretty,   // two-space indentation
  Compact,  // one line
};

// Writes `value` atomically as UTF-8 JSON text (no trailing line break). Fails on text that is
// not valid UTF-8 or on the write's error; the previous content then stays.
Result<void> write_state_file(const std::filesystem::path& file, const nlohmann::json& value,
                              JsonLayout layout = JsonLayout::Pretty);
Result<void> write_state_file(const std::filesystem::path& file,
                              const nlohmann::ordered_json& value,
                              JsonLayout layout = JsonLayout::Pretty);

// JSON text of a value in the given layout; an error for strings that are not valid UTF-8.
Result<std::string> json_text(const nlohmann::json& value, JsonLayout layout);
Result<std::string> json_text(const nlohmann::ordered_json& value, JsonLayout layout);

}  // namespace zelt::record
