// The browser tool's operations: the session-style `browser_session` (open, read, search, click,
// type, scroll, back, screenshot, human help) and the single steps `browser_navigate`,
// `browser_snapshot`, `browser_act` and `browser_screenshot`, with the page and snapshot views the
// model reads. Every request reaches the helper through send_helper_request; navigate and
// snapshot fall back to the plain fetch when the helper cannot run. Each takes the guard that
// judges every request the browser makes meanwhile (browser_guard.hpp); a page to open is judged
// before the helper is asked. Blocks the calling thread; any thread.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/browser/browser_fallback.hpp"
#include "ai/browser/browser_helper.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config/browser_settings.hpp"

namespace zelt::browser {

using ToolText = std::expected<std::string, std::string>;

// The page view of a helper reply: title, URL, the first 8,000 characters of the text and the
// first 20 elements.
std::string format_page_view(const nlohmann::json& reply);

// The snapshot view: mode, URL, title and the first 80 elements.
std::string format_snapshot_view(const nlohmann::json& view, std::string_view mode);

// The "text" request rendered as a page view.
ToolText read_page(const config::BrowserSettings& settings, const BrowserGuard& guard);

// `browser_session`: the container policy and `enabled` and readiness gates, then the sub-action.
ToolText browser_tool(const config::AiConfig& config, const nlohmann::json& arguments, const BrowserGuard& guard);

// The single steps. `fallback` carries the fallback fetch's internal-address guard.
ToolText browser_navigate(const config::BrowserSettings& settings, const std::string& url, bool allow_insecure,
                          const BrowserGuard& guard, const FallbackDeps& fallback = {});
ToolText browser_snapshot(const config::BrowserSettings& settings, const BrowserGuard& guard);
ToolText browser_act(const config::BrowserSettings& settings, const nlohmann::json& arguments, const BrowserGuard& guard);
ToolText browser_screenshot(const config::BrowserSettings& settings, const nlohmann::json& arguments,
                            const BrowserGuard& guard);

// The listen address of the agent's server at the time of a call (its bind text), for the guard.
using OwnServerLookup = std::function<std::string()>;

// Registers `browser_session`, `browser_status`, `browser_navigate`, `browser_snapshot`,
// `browser_act` and `browser_screenshot` in the tool body table (the container policy applied
// before every one but the status report). Each call's guard is the configuration's allow-list
// and the server `own_server` names.
void register_browser_tool_bodies(OwnServerLookup own_server);

}  // namespace zelt::browser
