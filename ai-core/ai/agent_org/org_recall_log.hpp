// What shared memory was recalled lately into an agent's context, per agent and project: one
// process-wide map behind a mutex, keyed by the agent, U+001F and the project text (empty when
// none). A key's list is emptied when it was started more than 300 seconds before the addition;
// an item of a kind and id already kept is not added again; after each addition the map is cut to
// its 32 largest keys. The prompt's memory sections read it to avoid offering the same record
// again and again. Never fails; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::agent_org {

struct RecalledItem {
  std::string kind;  // "org" for organisation memory
  std::string id;
  std::string snippet;
  std::string scope;
  std::string origin;  // "auto_recall"
  std::string project_root;
  std::uint32_t count = 1;
  float confidence = 0;
  bool flag = false;
  bool operator==(const RecalledItem&) const = default;
};

void record_recalled_items(std::string_view agent, const std::optional<std::string>& project_root,
                           std::span<const RecalledItem> items);
// The same at `now` (the steady clock of the 300-second window).
void record_recalled_items_at(std::string_view agent, const std::optional<std::string>& project_root,
                              std::span<const RecalledItem> items, std::chrono::steady_clock::time_point now);

// The items kept for the agent and project, in the order they were added.
std::vector<RecalledItem> recalled_items(std::string_view agent, const std::optional<std::string>& project_root);

}  // namespace zelt::agent_org
