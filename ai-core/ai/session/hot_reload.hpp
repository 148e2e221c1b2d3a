// Reloading the configuration into a running session: the file (or the installed provider) is
// read again and swapped in, keeping the session's `authorized_roots` and `project_root`; the
// process-wide inbox and correction settings, the configuration snapshot and the API token are
// published again, and the tool plugins, skills and MCP servers rescanned, all reported in one
// paragraph for the user. The reload never writes the configuration file, and the values that
// construction derived from the configuration (reflexion limits, delegation budget, skills) stay
// until they are derived again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ai/config/ai_config.hpp"

namespace zelt::session {

struct Session;

// Replaces `current` by `reloaded` except `authorized_roots` and `project_root`, which keep their
// values; gives the kept names, always "authorized_roots" then "project_root".
std::vector<std::string> apply_reloaded_config(config::AiConfig& current, config::AiConfig reloaded);

// Reloads the session's configuration (through its services' loader) and gives the report:
// "✅ 已热加载配置（模型={}）；运行时字段保留：authorized_roots、project_root。", a line break and the
// rescan lines for `project_root` (tool plugins, skills, MCP servers), each failure on its own
// line. The model is the active profile's when it names one, else the top-level `model`. Never
// fails. The thread that owns the session.
std::string hot_reload_config(Session& session, const std::optional<std::string>& project_root);

// Reloads the configuration where no session is open (a chat's "/config"): the process-wide loader
// reads it, the runtime's snapshot and API token are published again, and the report is
// "已从磁盘重载配置（enabled={}, model={}）。" with the model named as above. Never fails: an
// unreadable file is the loader's to handle, and the report shows what was loaded.
std::string reload_config_from_disk();

}  // namespace zelt::session
