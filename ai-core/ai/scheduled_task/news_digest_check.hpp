// The source check of a news task's digest: the run must have searched the web, and its
// deliverable must cite as many source URLs as the prompt asks for, each one that a search really
// returned. The most common failure of such a task is a digest written from memory with invented
// links. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "ai/scheduled_task/reply_text_checks.hpp"

namespace zelt::scheduled_task {

// How many web searches a task run makes before it must write from what it found.
inline constexpr std::size_t kTaskSearchCap = 6;

// The URLs the run's web searches returned (web_search::task_web_search_digest).
using SearchUrls = std::unordered_set<std::string>;

// The first problem of a news prompt's deliverable, in this order: no web search at all; with six
// searches or more a substantive mail passes; a deliverable that is not substantive is left to
// the other checks; otherwise check_digest_sources against the count the prompt asks for. None
// for a prompt that is not about news.
std::optional<std::string> news_digest_problem(std::string_view reply, std::string_view prompt, ToolNames tools,
                                               const SentMail& sent, const SearchUrls& search_urls);

// How many sources a prompt asks for: the sum of the numbers (1 to 100, ASCII digits) written
// right before "条"; 3 without any, 2 for a sum of 1, else the sum capped at 8.
std::size_t required_source_count(std::string_view prompt);

// Fewer than max(2, `required`) URLs in `text`, or URLs that no search returned (when the search
// set is not empty): the problem's text.
std::optional<std::string> check_digest_sources(std::string_view text, const SearchUrls& search_urls,
                                                std::size_t required);

}  // namespace zelt::scheduled_task
