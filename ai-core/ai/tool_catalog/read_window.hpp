// The body of the `read_file` tool once the dispatcher has resolved and admitted the path: how
// much of a text file goes back to the model and in which frame. A spilled copy of the unchanged
// file is served when the whole file is asked for; small files come back whole, long ones as a
// head-and-tail window with a hint on reading the rest, and files over 512 KiB only in pages of
// lines, read through a small buffer and never whole. The reply is Chinese text (headers, hints,
// warnings) followed by the file's lines. Log target: "read_file.window".
//
// Thread-safety: any thread; the spill lookup is installed once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/config/agent_task_settings.hpp"
#include "base/error.hpp"

namespace zelt::tools {

inline constexpr std::uint64_t kWholeFileMaxBytes = 524288;
inline constexpr std::size_t kWholeFileMaxLines = 400;
inline constexpr std::size_t kWindowHeadLines = 200;
inline constexpr std::size_t kWindowTailLines = 80;
inline constexpr std::size_t kReadPageMaxLines = 2000;
inline constexpr std::size_t kWindowMinLines = 40;
inline constexpr std::size_t kWindowMaxLines = 2000;
inline constexpr std::size_t kDeclaredEncodingProbeBytes = 4096;
inline constexpr std::size_t kLargeFileBufferBytes = 8192;

// The newest spilled copy of a file whose stamp is exactly this path text (invalid UTF-8
// replaced), modification time in nanoseconds since the Unix epoch and length; none when there is
// none or the memory store cannot be opened. May throw: a failure counts as none.
using FileSpillLookup =
    std::function<std::optional<std::string>(std::string_view path, std::int64_t mtime_ns,
                                             std::uint64_t len)>;

// Replaces the process-wide spill lookup. Until the memory store installs one, no copy is ever
// found and every file is read.
void install_file_spill_lookup(FileSpillLookup lookup);

// Reads `path` as the tool call's `arguments` ask ("offset", "limit", "full", "window_lines";
// values of another form count as absent) under the configured window mode. The error is the
// operating system's text (metadata, open, read, a large file's line that is not UTF-8) or the
// refusal of a large file asked for without a limit.
Result<std::string> read_file_windowed(const std::filesystem::path& path,
                                       const nlohmann::json& arguments,
                                       config::ReadFileWindowMode mode);

// As above with `lookup` instead of the installed spill lookup.
Result<std::string> read_file_windowed(const std::filesystem::path& path,
                                       const nlohmann::json& arguments,
                                       config::ReadFileWindowMode mode,
                                       const FileSpillLookup& lookup);

}  // namespace zelt::tools
