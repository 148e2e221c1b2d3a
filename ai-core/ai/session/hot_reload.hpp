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

}  // namespace zelt::session
