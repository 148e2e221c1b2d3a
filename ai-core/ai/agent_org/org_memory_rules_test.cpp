#include "ai/agent_org/org_memory_rules.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace zelt::agent_org {
namespace {

// The fields of an organisation memory record that the rules read.
struct Record {
  std::string id;
  std::string scope = "org";
  std::string role;
  std::string text;
  std::string created_at;
  std::vector<std::string> tags;
  std::optional<std::string> supersedes;
  bool withdrawn = false;
};

Record rec(std::string id, std::string text, std::string created_at = "2026-01-01") {
  Record r;
  r.id = std::move(id);
  r.text = std::move(text);
  r.created_at = std::move(created_at);
  return r;
}

std::set<std::string, std::less<>> superseded_of(const std::vector<Record>& records) {
  std::set<std::string, std::less<>> out;
  for (const auto& r : records)
    if (r.supersedes) out.insert(*r.supersedes);
  return out;
}

// The filter of a search: the flag, the scope filter and the query (both already normalised).
struct Search {
  bool include_withdrawn = false;
  std::string scope;
  std::string query;
};

std::vector<std::pair<std::string, int>> search(const std::vector<Record>& records, const Search& asked) {
  OrgMemoryFilter filter;
  filter.include_withdrawn = asked.include_withdrawn;
  filter.scope = asked.scope;
  filter.query = asked.query;
  filter.superseded = superseded_of(records);
  std::vector<ScoredOrgMemory<Record>> hits;
  for (const auto& r : records)
    if (auto hit = org_memory_record_filter(r, filter)) hits.push_back(std::move(*hit));
  std::stable_sort(hits.begin(), hits.end(), org_memory_result_order<Record>);
  std::vector<std::pair<std::string, int>> out;
  for (const auto& h : hits) out.emplace_back(h.record.id, h.score);
  return out;
}

TEST(OrgMemoryRules, WithdrawnAndSupersededRecordsOnlyWithTheFlag) {
  auto old_rule = rec("old", "x", "2026-01-01");
  auto new_rule = rec("new", "x", "2026-01-03");
  new_rule.supersedes = "old";
  auto gone = rec("gone", "x", "2026-01-02");
  gone.withdrawn = true;
  auto self = rec("self", "x", "2026-01-04");
  self.supersedes = "self";
  const std::vector<Record> records{old_rule, new_rule, gone, self};
  EXPECT_EQ(search(records, {}), (std::vector<std::pair<std::string, int>>{{"new", 0}}));
  EXPECT_EQ(search(records, Search{true, "", ""}),
            (std::vector<std::pair<std::string, int>>{{"self", 0}, {"new", 0}, {"gone", 0}, {"old", 0}}));
}

TEST(OrgMemoryRules, QueryScoresAndTheScopeFilter) {
  auto both = rec("r1", "We chose Alpha Beta", "2026-01-01");
  auto beta = rec("r2", "only beta here", "2026-01-02");
  auto tagged = rec("r3", "nothing", "2026-01-03");
  tagged.tags = {"Release-ALPHA BETA-notes"};
  auto by_id = rec("alpha beta id", "nothing", "2026-01-04");
  auto by_role = rec("r5", "nothing", "2026-01-05");
  by_role.role = "alpha beta lead";
  auto twice = rec("r6", "beta", "2026-01-06");
  auto none = rec("r7", "unrelated", "2026-01-07");
  auto in_role_scope = rec("r8", "alpha beta", "2026-01-08");
  in_role_scope.scope = "role";
  const std::vector<Record> records{both, beta, tagged, by_id, by_role, twice, none, in_role_scope};
  EXPECT_EQ(search(records, Search{false, "", "alpha beta"}),
            (std::vector<std::pair<std::string, int>>{
                {"r8", 6}, {"r1", 6}, {"r5", 2}, {"alpha beta id", 2}, {"r3", 2}, {"r6", 1}, {"r2", 1}}));
  EXPECT_EQ(search(records, Search{false, "", "beta beta"}).front(), (std::pair<std::string, int>{"r8", 2}));
  EXPECT_EQ(search(records, Search{false, "role", ""}), (std::vector<std::pair<std::string, int>>{{"r8", 0}}));
  EXPECT_EQ(search(records, Search{false, "role", "unrelated"}), (std::vector<std::pair<std::string, int>>{}));
  // Without a query every record passes with 0, latest first.
  EXPECT_EQ(search(records, {}).front(), (std::pair<std::string, int>{"r8", 0}));
  EXPECT_EQ(search(records, {}).back(), (std::pair<std::string, int>{"r1", 0}));
}

TEST(OrgMemoryRules, VisibilityByRole) {
  auto org = rec("org", "");
  auto mine = rec("mine", "");
  mine.scope = "role";
  mine.role = "dev";
  auto my_session = rec("my-session", "");
  my_session.scope = "session";
  my_session.role = "dev";
  auto theirs = rec("theirs", "");
  theirs.scope = "role";
  theirs.role = "qa";
  auto shouting = rec("shouting", "");
  shouting.scope = "ORG";
  const std::vector<Record> all{org, mine, my_session, theirs, shouting};
  struct Case {
    std::optional<std::string> role;
    bool all_scopes;
    std::vector<std::string> seen;
  };
  const std::vector<Case> cases{{std::nullopt, true, {"org", "mine", "my-session", "theirs"}},
                                {"dev", false, {"org", "mine", "my-session"}},
                                {"Dev", false, {"org"}},
                                {std::nullopt, false, {"org"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role.value_or("-") + (c.all_scopes ? " all" : ""));
    auto records = all;
    retain_visible_org_memory(records, c.role, c.all_scopes);
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.id);
    EXPECT_EQ(ids, c.seen);
  }
}

}  // namespace
}  // namespace zelt::agent_org
