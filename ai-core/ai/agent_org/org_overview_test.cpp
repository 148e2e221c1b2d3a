// The overview of a project's organisations, read from real organisation folders.
#include "ai/agent_org/org_overview.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/work_item_store.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

namespace fs = std::filesystem;

// A project whose organisations are written straight into their `org.json`.
class OrgOverviewProject : public ::testing::Test {
 protected:
  const fs::path& root() const { return project_.path(); }
  fs::path folder(std::string_view id) const { return root() / ".zelt-agent/org" / std::string(id); }

  // A team of `roles` roles; `extra` is merged into the definition.
  void add_overview_org(std::string_view id, std::string_view name, std::size_t roles = 1,
                        nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json org = {{"id", id}, {"name", name}, {"coordinator", "r0"}, {"workspace", ""}, {"roles", nlohmann::json::array()}};
    for (std::size_t i = 0; i < roles; ++i)
      org["roles"].push_back({{"id", fmt::format("r{}", i)}, {"name", "role"}, {"agent", "worker"}});
    org.update(extra);
    zelt::testing::write_file(folder(id) / "org.json", org.dump());
  }
  void add_overview_items(std::string_view org_id, const std::vector<std::string>& statuses) {
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      WorkItem item;
      item.id = fmt::format("wi-{}", i);
      item.title = "T";
      item.role = "r0";
      item.status = statuses[i];
      item.created_at = item.updated_at = "2026-01-01 00:00:00";
      ASSERT_TRUE(save_work_item(root(), org_id, item));
    }
  }
  void write_overview_usage(std::string_view id, std::string_view text) {
    zelt::testing::write_file(folder(id) / "usage.json", std::string(text));
  }

 private:
  zelt::testing::ScopedTempDir project_;
};

TEST_F(OrgOverviewProject, AProjectWithoutOrganisationsSaysSo) {
  EXPECT_EQ(org_overview_text(root()), "当前项目没有 Agent Org。");
}

// One folder per case of the lines: budgets, open items, kinds, trading and secondmates; a folder
// whose definition does not load counts in the header only.
TEST_F(OrgOverviewProject, OneLinePerLoadableOrganisationInFolderOrder) {
  add_overview_org("alpha", "甲", 2,
                   {{"budget", {{"max_cost_usd", 5}}},
                    {"trading", {{"mode", "paper"}, {"allow_live", false}, {"max_order_notional", 100.0}, {"require_ticket", true}}},
                    {"secondmates", {{{"id", "s1"}, {"agent", "worker"}}, {{"id", "s2"}, {"agent", "worker"}}}}});
  add_overview_items("alpha", {"done", "Done", "failed", "cancelled", "planned", "done "});
  write_overview_usage("alpha", R"({"tokens": 12, "cost_usd": 1.23456})");
  zelt::testing::write_file(folder("broken") / "org.json", "{not json");
  add_overview_org("cap", "上限", 1, {{"budget", {{"max_tokens", 1000}, {"enforce", false}}}});
  write_overview_usage("cap", R"({"tokens": 1500, "cost_usd": 0.5})");
  add_overview_org("free", "无预算");
  add_overview_org("lost", "读不出用量", 1, {{"budget", {{"max_tokens", 10}}}});
  write_overview_usage("lost", R"({"tokens": 1, "tokens": 2})");
  add_overview_org("prog", "项目群", 1, {{"kind", "program"}, {"teams", {"alpha", "free"}}});

  EXPECT_EQ(org_overview_text(root()),
            "当前项目 Agent Org（6 个，互相隔离）："
            "\n- alpha（甲）· team · roles=2 · items=6（open 3）· tokens=12/∞ cost=$1.2346/$5.00 enforce=true "
            "exceeded=false · trading=paper · secondmates=2"
            "\n- cap（上限）· team · roles=1 · items=0（open 0）· tokens=1500/1000 cost=$0.5000/$∞ enforce=false "
            "exceeded=true"
            "\n- free（无预算）· team · roles=1 · items=0（open 0）· budget=none"
            "\n- lost（读不出用量）· team · roles=1 · items=0（open 0）· budget=?"
            "\n- prog（项目群）· program · teams=alpha,free · roles=1 · items=0（open 0）· budget=none");
}

}  // namespace
}  // namespace zelt::agent_org
