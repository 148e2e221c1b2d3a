// The dreaming row of the Memory page: run a dreaming sweep now, ask for the dreaming status, mark
// a staging record as promoted, and open the agent's web console. Every outcome of the first three
// goes to one status text the page shows under the row. They act on the agent as it runs, with the
// settings it holds (edits reach them only after a save). GUI thread only; each request blocks the
// frame for the client's time-out at most.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"

namespace zelt::panel {

struct AgentClient;
struct PanelSettings;

// A staging id as the field takes it: white space around it removed, then an optional "+" or "-"
// and one or more decimal digits, within the signed 64-bit range; nothing otherwise.
std::optional<std::int64_t> parse_staging_id(std::string_view text);

// POST {"id": id, "status": "promoted"} to /api/memory/dreaming/staging/mark.
Result<nlohmann::json> mark_staging_promoted(const AgentClient& client, std::int64_t id);

// "{scheme}://{host}:{port}/admin": "https" with TLS, the host without its trailing "/".
std::string web_console_address(const PanelSettings& settings);

// The row: sweep, status, the staging id field with promote, and the web console button (opened by
// the desktop's handler of addresses; its outcome is not shown).
void draw_dreaming_row(bool english, const PanelSettings& settings, std::string& dream_status,
                       std::string& dream_staging_id, const AgentClient& client);

}  // namespace zelt::panel
