// The sources of a news digest: the URLs a text cites, and the URLs the `web_search` tool really
// showed in a conversation's tool results, so the task runner can report invented links. Pure;
// any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ai/chat/chat_message.hpp"

namespace zelt::web_search {

// The http:// and https:// addresses of `text` in order of first appearance, without repeats;
// each ends before white space, a quote or an angle bracket, and loses trailing ".,)];" and then
// trailing "/".
std::vector<std::string> extract_urls(std::string_view text);

// The URLs shown by web search results among `messages`: tool messages with text content that
// carries a search result mark ("联网搜索" or "URL:") give their "URL:" lines and every cited URL.
std::unordered_set<std::string> task_web_search_digest(const std::vector<chat::ChatMessage>& messages);

}  // namespace zelt::web_search
