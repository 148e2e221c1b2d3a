// The search services whose replies are scanned as text: DuckDuckGo's HTML results page (the
// provider of first resort, which needs no key) and arXiv's Atom feed. Blocking; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/web_search/keyed_providers.hpp"

namespace zelt::web_search {

// At least one and at most `limit` hits, or a failure (transport, status, an unreadable result
// page, no hit). Its text is for the log only: the search core then runs its fallback chain.
SearchOutcome search_duckduckgo(std::string_view query, int limit,
                                const SearchTransport& transport = default_search_transport());

// At most `limit` hits (possibly none): each of the first `limit` entries of the feed gives a hit
// when it has a title. Errors are the client's text.
SearchOutcome search_arxiv(std::string_view query, int limit,
                           const SearchTransport& transport = default_search_transport());

// The trimmed text between the first ">" of `fragment` and the next "</a>" after it.
std::optional<std::string> extract_anchor_text(std::string_view fragment);

// The trimmed text between the first "<name>" (exactly, no attributes) and the next "</name>".
std::optional<std::string> extract_xml_tag(std::string_view text, std::string_view name);

// &amp; &lt; &gt; &quot; &#39; replaced, in that order, each over the result of the previous.
std::string decode_html_entities(std::string_view text);

// The address in a DuckDuckGo result link: the percent-decoded `uddg=` value up to the next "&",
// else "https:" before a "//" address, else the value itself.
std::string duckduckgo_target(std::string_view href);

}  // namespace zelt::web_search
