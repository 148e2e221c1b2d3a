// The core of the `web_search` tool: reading and checking the query, the year rule of scheduled
// runs, the choice of the provider adapter, the fallback chain behind DuckDuckGo and the text the
// model reads. The tool body (argument reading, provider word, notices) calls these in order.
// Blocking for the duration of the requests; nothing shared; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/config/web_search_settings.hpp"
#include "ai/web_search/keyed_providers.hpp"
#include "base/time.hpp"

namespace zelt::web_search {

// The trimmed `query` argument of a tool call, or "缺少搜索关键词 `query`" (missing, not a string,
// blank) or "搜索关键词过长（最多 500 字符）" (over 500 characters); English twins with `english`.
std::expected<std::string, std::string> read_search_query(const nlohmann::json& arguments, bool english);

// `query` with " {year}" (the local year by `clock`) appended, unless it names that year already or
// asks for the latest, recent or today's news ("latest", "recent", "today" in any case; "今日",
// "最新", "近期", "本周").
std::string add_search_year(std::string_view query, const base::WallClock& clock = base::system_wall_clock());

// The effective result limit: `max_results` 0 gives 1, above 15 gives 15.
int effective_result_limit(std::uint8_t max_results);

// The hits of `provider` for `query` (at most the effective limit), or the provider's error text.
// Switched off: its text and no request. DuckDuckGo failing or finding nothing falls back to
// Brave, Bing and Serper (those with a key) in that order, logged under "ai.web_search". In
// English mode the untitled placeholder reads "Untitled".
SearchOutcome run_web_search(SearchProvider provider, std::string_view query, const config::WebSearchSettings& settings,
                             bool english, const SearchTransport& transport = default_search_transport());

// The text the model reads: a header naming the provider and query and one numbered block per
// hit, or the one-sentence no-result text.
std::string render_search_results(SearchProvider provider, std::string_view query,
                                  const std::vector<WebSearchResult>& results, bool english);

}  // namespace zelt::web_search
