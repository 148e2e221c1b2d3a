#include "ai/provider/list_sort_orders.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zelt::provider {
namespace {

using nlohmann::json;

std::vector<std::string> names(const std::vector<json>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.value("name", std::string("<none>")));
  return out;
}

TEST(ListSortOrders, DirectoriesFirstThenFilesThenEntriesWithoutFlagEachByName) {
  std::vector<json> entries = {
      {{"name", "a.txt"}, {"is_dir", false}}, {{"name", "0"}},     {{"name", "z"}, {"is_dir", true}},
      {{"name", "b"}, {"is_dir", "yes"}},     {{"is_dir", false}}, {{"name", "A"}, {"is_dir", true}}};
  sort_directory_listing(entries);
  EXPECT_EQ(names(entries), (std::vector<std::string>{"A", "z", "<none>", "a.txt", "0", "b"}));
}

TEST(ListSortOrders, WorkspacesByLowerCaseNameKeepCollectedOrderOfEqualKeys) {
  std::vector<json> entries = {{{"name", "beta"}}, {{"name", "Alpha"}}, {{"name", "alpha"}},
                               {{"id", 1}},        {{"name", "Ärger"}}, {{"name", "ärger"}}};
  sort_workspace_list(entries);
  EXPECT_EQ(names(entries), (std::vector<std::string>{"<none>", "Alpha", "alpha", "beta", "Ärger", "ärger"}));
}

struct Entry {
  std::string name;
  std::string status;
  std::optional<std::string> work_item_id;
  std::string created_at;
};

TEST(ListSortOrders, MergeQueuePendingFirstThenWorkItemPositionThenCreation) {
  const WorkItemPositions positions = {{"w1", 0}, {"w2", 1}};
  std::vector<Entry> entries = {
      {"merged-w1", "merged", "w1", "2025-01-01"},      {"pending-late", "pending", std::nullopt, "2025-03-01"},
      {"pending-w2", "pending", "w2", "2025-05-01"},    {"pending-early", "pending", std::nullopt, "2025-02-01"},
      {"failed-unknown", "failed", "w9", "2024-01-01"}, {"failed-w2", "failed", "w2", "2026-01-01"}};
  sort_merge_queue(entries, positions);
  std::vector<std::string> order;
  for (const auto& e : entries) order.push_back(e.name);
  EXPECT_EQ(order, (std::vector<std::string>{"pending-w2", "pending-early", "pending-late", "merged-w1", "failed-w2",
                                             "failed-unknown"}));
}

TEST(ListSortOrders, CandidateEditsByKeyWithMissingPartsAsEmpty) {
  std::vector<json> edits = {{{"component", "b"}, {"field", "x"}, {"n", 0}},
                             {{"component", "a"}, {"target", ""}, {"field", "y"}, {"n", 1}},
                             {{"component", "a"}, {"field", "y"}, {"n", 2}},
                             {{"component", "a"}, {"target", 7}, {"field", "a"}, {"n", 3}}};
  EXPECT_EQ(candidate_edit_key(edits[2]), "a::y");
  sort_candidate_edits(edits);
  std::vector<int> order;
  for (const auto& e : edits) order.push_back(e["n"].get<int>());
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 0}));
}

}  // namespace
}  // namespace zelt::provider
