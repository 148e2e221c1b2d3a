#include "ai/agent_org/work_item_store.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

namespace fs = std::filesystem;
using zelt::testing::read_file;
using zelt::testing::write_file;

WorkItem store_item(std::string id, std::string status, std::string depends_on = "", std::string role = "builder") {
  WorkItem item;
  item.id = std::move(id);
  item.title = "T " + item.id;
  item.goal = "G";
  item.role = std::move(role);
  item.status = std::move(status);
  item.created_at = item.updated_at = "2026-01-01 00:00:00";
  item.brief_path = "briefs/" + item.id + ".md";
  item.depends_on = std::move(depends_on);
  return item;
}

class WorkItemStore : public ::testing::Test {
 protected:
  WorkItemStore() { EXPECT_TRUE(init_org(root(), "software-factory")); }
  const fs::path& root() const { return project_.path(); }
  fs::path org_folder() const { return root() / ".zelt-agent/org/software-factory"; }

 private:
  zelt::testing::ScopedTempDir project_;
};

TEST_F(WorkItemStore, TheStateFileListsItsKeysSortedAndLeavesOutWhatIsUnset) {
  WorkItem item = store_item("wi-1", "planned");
  ASSERT_TRUE(save_work_item(root(), "software-factory", item));
  const std::string text = read_file(org_folder() / "state/wi-1.json");
  const auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.size(), 26u);
  for (const char* absent : {"last_test_exit_code", "parent_item", "team_id", "produces", "consumes"})
    EXPECT_FALSE(parsed.contains(absent)) << absent;
  EXPECT_EQ(load_work_item(root(), "software-factory", "wi-1").value(), item);

  item.team_id = "software-factory";
  item.parent_item = "p-1";
  item.last_test_exit_code = -1;
  item.produces = {"api"};
  ASSERT_TRUE(save_work_item(root(), "software-factory", item));
  EXPECT_EQ(nlohmann::json::parse(read_file(org_folder() / "state/wi-1.json")).size(), 30u);
  EXPECT_EQ(load_work_item(root(), "software-factory", "wi-1").value(), item);
}

TEST_F(WorkItemStore, LoadingReadingAndListingEdges) {
  // The smallest file: the eight required keys.
  write_file(org_folder() / "state/wi-min.json",
             R"({"id":"wi-min","title":"t","goal":"g","role":"r","status":"planned","created_at":"c",)"
             R"("updated_at":"2026-01-02 00:00:00","brief_path":"briefs/wi-min.md"})");
  write_file(org_folder() / "state/wi-nobrief.json",
             R"({"id":"wi-nobrief","title":"t","goal":"g","role":"r","status":"planned","created_at":"c","updated_at":"u"})");
  write_file(org_folder() / "state/notes.txt", "not an item");
  ASSERT_TRUE(save_work_item(root(), "software-factory", store_item("wi-b", "done")));
  ASSERT_TRUE(save_work_item(root(), "software-factory", store_item("wi-a", "done")));

  const WorkItem min = load_work_item(root(), "software-factory", "wi-min").value();
  EXPECT_EQ(min.depends_on, "");
  EXPECT_EQ(min.max_attempts, 3u);
  EXPECT_TRUE(min.produces.empty());
  EXPECT_FALSE(min.team_id);

  const struct {
    const char* id;
    std::string error_start;
  } refusals[] = {
      {"wi-nobrief", "解析工作项失败: missing field `brief_path`"},
      {" wi-min ", "工作项 ` wi-min ` 不存在: "},
      {"ghost", "工作项 `ghost` 不存在: No such file or directory"},
      {"../x", "非法 id `../x`（只允许字母/数字/-/_）"},
      {"", "org/work item id 不能为空且不能超过 64 字符"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.id);
    const auto loaded = load_work_item(root(), "software-factory", r.id);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with(r.error_start)) << loaded.error();
  }

  // Unreadable entries are passed over; newest first, then the larger id.
  const auto org = resolve_current_org(root(), "").value();
  std::vector<std::string> ids;
  const auto listed = list_org_state_entries(root(), org).value();
  for (const auto& item : listed) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"wi-min", "wi-b", "wi-a"}));
  OrgDefinition other = org;
  other.id = "empty-team";
  EXPECT_TRUE(list_org_state_entries(root(), other).value().empty());
  other.id = "a b";
  EXPECT_FALSE(list_org_state_entries(root(), other));
  EXPECT_TRUE(list_current_org_state(root(), "ghost").error().starts_with("读取 "));
}

TEST_F(WorkItemStore, BriefsAreReadAsText) {
  const fs::path briefs = org_folder() / "briefs";
  write_file(briefs / "w-1.md", "# 标题\n\n正文\n");
  write_file(briefs / "bad.md", "\xff\xfe");
  fs::create_directories(briefs / "dir.md");
  EXPECT_EQ(read_work_item_brief(root(), "software-factory", "w-1").value(), "# 标题\n\n正文\n");
  const auto path = [&](const char* id) { return (briefs / (std::string(id) + ".md")).string(); };
  const struct {
    const char* org;
    const char* id;
    std::string error;
  } cases[] = {
      {"software-factory", "../etc", "非法 id `../etc`（只允许字母/数字/-/_）"},
      {"software-factory", "a.md", "非法 id `a.md`（只允许字母/数字/-/_）"},
      {"software-factory", "工作", "非法 id `工作`（只允许字母/数字/-/_）"},
      {"software-factory", "missing", "读取工作项 brief 失败 " + path("missing") + ": No such file or directory"},
      {"software-factory", "dir", "读取工作项 brief 失败 " + path("dir") + ": Is a directory"},
      {"software-factory", "bad", "读取工作项 brief 失败 " + path("bad") + ": stream did not contain valid UTF-8"},
      {"../up", "w-1", "非法 id `../up`（只允许字母/数字/-/_）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(read_work_item_brief(root(), c.org, c.id).error(), c.error);
  }
}

TEST_F(WorkItemStore, ProducesAndConsumesAreTidied) {
  ASSERT_TRUE(save_work_item(root(), "software-factory", store_item("wi-1", "planned")));
  const std::vector<std::string> produces = {" b", "a", "", "b"};
  const std::vector<std::string> consumes = {"  "};
  const WorkItem item = set_produces_consumes(root(), "software-factory", "wi-1", produces, consumes).value();
  EXPECT_EQ(item.produces, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(item.consumes.empty());
  EXPECT_NE(item.updated_at, "2026-01-01 00:00:00");
  EXPECT_EQ(load_work_item(root(), "software-factory", "wi-1").value(), item);
  EXPECT_FALSE(set_produces_consumes(root(), "software-factory", "ghost", produces, consumes));
  EXPECT_FALSE(fs::exists(org_folder() / "state/ghost.json.lock"));
}

TEST(WorkItemQueries, DependenciesOpenItemsAndReadiness) {
  const std::vector<WorkItem> items = {store_item("wi-1", "done"), store_item("wi-2", "running"),
                                       store_item("wi-3", "planned", "wi-1, wi-2；wi-1 ghost"),
                                       store_item("wi-4", "planned", "wi-1"), store_item("wi-5", "review", "wi-1"),
                                       store_item("wi-6", "planned", "wi-6"),
                                       store_item("wi-7", "dispatched", "wi-9/wi-1，wi-1"),
                                       store_item("wi-8", "cancelled", "", "reviewer")};
  EXPECT_EQ(dependency_ids("wi-1, wi-2；wi-1 ghost", items), (std::vector<std::string>{"wi-1", "wi-2"}));
  EXPECT_EQ(dependency_ids("wi-2\u3000wi-1、wi-2;wi-4", items), (std::vector<std::string>{"wi-2", "wi-1", "wi-4"}));
  EXPECT_EQ(unfinished_dependency_labels(items[2], items), (std::vector<std::string>{"wi-2(running)"}));
  EXPECT_TRUE(unfinished_dependency_labels(items[3], items).empty());

  const struct {
    std::size_t item;
    bool ready;
  } readiness[] = {{0, false}, {1, true}, {2, false}, {3, true}, {4, false}, {5, false}, {6, true}, {7, false}};
  for (const auto& r : readiness) {
    SCOPED_TRACE(items[r.item].id);
    EXPECT_EQ(work_item_ready(items, items[r.item]), r.ready);
  }
  EXPECT_TRUE(work_item_ready({}, store_item("x", "planned", "wi-1")));
  EXPECT_FALSE(work_item_ready(std::vector<WorkItem>{store_item("wi-1", "blocked")}, store_item("x", "planned", "wi-1")));

  EXPECT_EQ(retain_open_work_items(items).size(), 6u);
  const std::vector<std::string> roles = {"builder"};
  const auto lines = open_items_of_roles(items, roles);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "wi-2 [running] T wi-2");
  const std::vector<std::string> reviewers = {"reviewer"};
  EXPECT_TRUE(open_items_of_roles(items, reviewers).empty());
}

// The lines a team's deletion refuses with: every status but the three finished words (compared
// byte for byte) is unfinished; texts as stored, in the backlog's order.
TEST(UnfinishedWorkItemLines, StatusesCompareByteForByteAndOrderStays) {
  const auto item = [](std::string id, std::string status, std::string title) {
    WorkItem made = store_item(std::move(id), std::move(status));
    made.title = std::move(title);
    return made;
  };
  const struct {
    const char* name;
    std::vector<WorkItem> items;
    std::vector<std::string> lines;
  } cases[] = {
      {"no items", {}, {}},
      {"all finished", {item("a", "done", "A"), item("b", "failed", "B"), item("c", "cancelled", "C")}, {}},
      {"finished words written otherwise",
       {item("a", "Done", "A"), item("b", "done ", "B"), item("c", " cancelled", "C")},
       {"a [Done] A", "b [done ] B", "c [ cancelled] C"}},
      {"an empty title leaves a trailing blank", {item("wi-1", "planned", "")}, {"wi-1 [planned] "}},
      {"three unfinished among finished, in order",
       {item("w3", "review", " 复审 "), item("w1", "done", "x"), item("w2", "blocked", "卡住"), item("w0", "vetoed", "否决")},
       {"w3 [review]  复审 ", "w2 [blocked] 卡住", "w0 [vetoed] 否决"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unfinished_work_item_lines(c.items), c.lines);
  }
}

}  // namespace
}  // namespace zelt::agent_org
