#include "ai/agent_org/org_recall_log.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "ai/agent_org/recall_cache.hpp"

namespace zelt::agent_org {

namespace {

constexpr auto kRecallWindow = std::chrono::seconds(300);

struct KeptRecalls {
  std::chrono::steady_clock::time_point started;
  std::vector<RecalledItem> items;
};

struct RecallLog {
  std::mutex lock;
  std::map<std::string, KeptRecalls, std::less<>> kept;
};

RecallLog& recall_log() {
  static RecallLog log;
  return log;
}

std::string recall_key(std::string_view agent, const std::optional<std::string>& project_root) {
  std::string key(agent);
  key += kRecallKeySeparator;
  if (project_root) key += *project_root;
  return key;
}

}  // namespace

void record_recalled_items_at(std::string_view agent, const std::optional<std::string>& project_root,
                              std::span<const RecalledItem> items, std::chrono::steady_clock::time_point now) {
  RecallLog& log = recall_log();
  const std::lock_guard guard(log.lock);
  auto [at, made] = log.kept.try_emplace(recall_key(agent, project_root), KeptRecalls{now, {}});
  KeptRecalls& kept = at->second;
  if (!made && now - kept.started > kRecallWindow) kept = KeptRecalls{now, {}};
  for (const RecalledItem& item : items) {
    const bool known = std::any_of(kept.items.begin(), kept.items.end(), [&](const RecalledItem& k) {
      return k.kind == item.kind && k.id == item.id;
    });
    if (!known) kept.items.push_back(item);
  }
  prune_recall_cache(log.kept);
}

void record_recalled_items(std::string_view agent, const std::optional<std::string>& project_root,
                           std::span<const RecalledItem> items) {
  record_recalled_items_at(agent, project_root, items, std::chrono::steady_clock::now());
}

std::vector<RecalledItem> recalled_items(std::string_view agent, const std::optional<std::string>& project_root) {
  RecallLog& log = recall_log();
  const std::lock_guard guard(log.lock);
  const auto at = log.kept.find(recall_key(agent, project_root));
  if (at == log.kept.end()) return {};
  return at->second.items;
}

}  // namespace zelt::agent_org
