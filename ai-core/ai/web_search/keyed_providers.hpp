// The search services reached through a JSON API: Brave Search, Bing Web Search, Google Custom
// Search, Serper, Semantic Scholar and PubMed. Each call builds its own client, sends the
// provider's request shape and maps the reply to at most `limit` hits in the reply's order, or
// returns one error text (missing credential, transport failure, failing status, unparsable
// body). Keys are trimmed; requests that carry a key never follow a redirect. Blocking; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ai/web_search/search_types.hpp"

namespace zelt::web_search {

using SearchOutcome = std::expected<std::vector<WebSearchResult>, std::string>;

SearchOutcome search_brave(std::string_view query, int limit, std::string_view api_key, bool english,
                           const SearchTransport& transport = default_search_transport());
SearchOutcome search_bing(std::string_view query, int limit, std::string_view api_key, bool english,
                          const SearchTransport& transport = default_search_transport());
// Sends at most 10 as `num` (the service's own cap) and keeps at most that many hits.
SearchOutcome search_google_cse(std::string_view query, int limit, std::string_view api_key, std::string_view cx,
                                bool english, const SearchTransport& transport = default_search_transport());
SearchOutcome search_serper(std::string_view query, int limit, std::string_view api_key, bool english,
                            const SearchTransport& transport = default_search_transport());
// The key is optional; abstracts are cut to 280 characters.
SearchOutcome search_semantic_scholar(std::string_view query, int limit, std::string_view api_key,
                                      const SearchTransport& transport = default_search_transport());
// A search for ids, then (only when there are ids) one summary request for them.
SearchOutcome search_pubmed(std::string_view query, int limit,
                            const SearchTransport& transport = default_search_transport());

}  // namespace zelt::web_search
