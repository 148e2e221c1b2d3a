// The `config` command: shows the paths of the global configuration and of the current
// directory's project overlay, reads and changes values by dotted key paths in either, creates
// either from a template, and prints a health report. Runs on the main thread and needs no
// running server. Each action gives the text to print, or the one error message for the command
// line to report; a failed `set` or `init` leaves both files as they were.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"

namespace zelt::commands {

// The project folder whose overlay the command shows and edits.
inline constexpr std::string_view kProjectFolderName = ".zelt-agent";

// `config path`: "global:  PATH" (left out with `project`), "project: OVERLAY" and the overlay
// note. Fails only when the current directory cannot be determined.
Result<std::string> run_config_path(bool project);

// `config get KEY`: the value at KEY of the configuration's JSON form (merged with the overlay
// with `project`), every secret masked as "***"; a text as it stands but with its control
// characters escaped (base::escape_control_characters), anything else as indented JSON, then a
// line break. Error "未知配置项: KEY".
Result<std::string> run_config_get(std::string_view key, bool project);

// `config set KEY VALUE`: VALUE as JSON, or as text when it is not JSON. With `project`, set in
// the overlay (a missing file counts as `{}`; one that is not JSON is refused and kept) and
// written atomically with its keys sorted; otherwise set in the global configuration, which must
// still read back ("无效配置: ERROR"), with masked or emptied profile keys restored, and saved; the
// global load, change and save hold the configuration's lock (config_store::update_ai_config), so
// processes setting keys at once all land. A key of more than kMaxKeyPathSegments segments is
// refused and nothing is written. KEY is a path of the configuration (one its JSON form holds, or
// holds once the value is set) or else a flat setting name of the settings list, which writes its
// field; any other key is "未知配置项: KEY" and nothing is written. A bare number for a text
// setting is taken as its text. In the overlay a flat setting name bound to a path is set there.
Result<std::string> run_config_set(std::string_view key, std::string_view value, bool project);

// `config init`: the overlay template with `project`, else the default configuration (switched
// off) as the global file. Error "已存在: PATH" or "已存在: PATH（请直接编辑该文件）".
Result<std::string> run_config_init(bool project);

// The memory store's counts for the health report.
struct MemoryCounts {
  std::uint64_t chunks = 0;
  std::uint64_t external = 0;
};

// Opens the memory store of a configuration and reads its counts: an error when it cannot be
// opened, nothing when the counts are not available.
using MemoryStatusProbe = std::function<Result<std::optional<MemoryCounts>>(const config::AiConfig&)>;

// Installs the memory store's probe for the health report; until one is installed the report says
// the store cannot be opened. Main thread, before the command runs.
void install_memory_status_probe(MemoryStatusProbe probe);

// `config doctor`: the health report of the global file, readiness, overlay, project instructions,
// project root, memory store, gateway and hook API. Never fails.
std::string run_config_doctor();

}  // namespace zelt::commands
