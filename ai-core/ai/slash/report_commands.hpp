// The slash commands that report on the session and reload settings: "/status" (a short state of
// the session in the process's locale), "/cost" (usage, spending, the task budget and the routing
// facts of the session and its last turn), "/mcp" (the MCP connections, or their reload) and
// "/config" (a hot reload of the configuration). Only the reloads change anything. Each takes the
// session (borrowed for the call, on the thread that owns it) and the remote source and answers
// the reply text; none fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/slash/slash_command.hpp"
#include "ai/slash/slash_services.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::slash {

// The budget level of a session's spending: 0 within, 1 near the limit, 2 over it. `usd_budget`
// counts when above 0, `token_budget` when above 0; without either the level is 0.
int task_budget_level(double cost_usd, double usd_budget, std::uint64_t tokens, std::uint64_t token_budget);

std::string report_command(session::Session& session, const cmd::Status& command, std::optional<std::string_view> source,
                           SlashServices& services = slash_services());
std::string report_command(session::Session& session, const cmd::Cost& command, std::optional<std::string_view> source,
                           SlashServices& services = slash_services());
std::string report_command(session::Session& session, const cmd::Mcp& command, std::optional<std::string_view> source,
                           SlashServices& services = slash_services());
std::string report_command(session::Session& session, const cmd::Config& command, std::optional<std::string_view> source,
                           SlashServices& services = slash_services());

}  // namespace zelt::slash
