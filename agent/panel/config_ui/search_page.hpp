// The Search page: whether the agent's web search tool is allowed, the schema groups `search` and
// `report`, the default search provider, the page-fetch backend and the providers' API keys. It
// edits the configuration document in place; the save and reload row sends or replaces it.
#pragma once

namespace zelt::panel {

struct ConfigPageContext;

void draw_search_page(ConfigPageContext& context);

}  // namespace zelt::panel
