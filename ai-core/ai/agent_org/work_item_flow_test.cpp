#include "ai/agent_org/work_item_flow.hpp"

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

namespace fs = std::filesystem;
using zelt::testing::read_file;

// A software-factory project, the notices the operations post, and verbs over one organisation.
class WorkItemFlow : public ::testing::Test {
 protected:
  WorkItemFlow() {
    EXPECT_TRUE(init_org(root(), "software-factory"));
    install_work_item_notices({[this](const fs::path&, std::string_view, const WorkItem& item, std::string_view kind) {
                                 notices.push_back(std::string(kind) + " " + item.id);
                               },
                               [this](const fs::path&, std::string_view, const WorkItem& item) {
                                 notices.push_back("dependents " + item.id);
                               }});
  }
  ~WorkItemFlow() override { install_work_item_notices({}); }

  const fs::path& root() const { return project_.path(); }
  fs::path org_file(const std::string& name) const { return root() / ".zelt-agent/org/software-factory" / name; }
  std::vector<nlohmann::json> lines(const std::string& name) const {
    std::vector<nlohmann::json> out;
    std::istringstream text(fs::exists(org_file(name)) ? read_file(org_file(name)) : "");
    for (std::string line; std::getline(text, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  WorkItem create(NewWorkItem request) {
    if (request.title.empty()) request.title = "实现接口";
    if (request.goal.empty()) request.goal = "写好接口";
    if (request.role.empty()) request.role = "builder";
    auto item = create_work_item(root(), "software-factory", request);
    EXPECT_TRUE(item) << (item ? "" : item.error());
    return item ? *item : WorkItem{};
  }
  std::string refusal(std::expected<WorkItem, std::string> result) { return result ? std::string() : result.error(); }
  std::expected<WorkItem, std::string> set_status(const std::string& id, std::string_view status, Gates gates = Gates::Keep,
                                                  std::string_view note = "") {
    return update_work_item_status(root(), "", id, status, note, gates);
  }
  void pass_review(const std::string& id) {
    ASSERT_TRUE(review_work_item(root(), "", id, "", Verdict::Pass, "看过了 src/a.rs:1"));
  }

  std::vector<std::string> notices;

 private:
  zelt::testing::ScopedTempDir project_;
};

TEST_F(WorkItemFlow, CreationWritesTheBriefTheStateAndTheCreatedLine) {
  NewWorkItem request;
  request.title = "  实现接口 ";
  request.depends_on = " wi-0 ";
  request.max_attempts = 80;
  request.parent_item = "  ";
  const WorkItem item = create(request);
  EXPECT_EQ(item.status, "planned");
  EXPECT_EQ(item.title, "实现接口");
  EXPECT_EQ(item.verification, "manual");
  EXPECT_EQ(item.max_attempts, 50u);
  EXPECT_FALSE(item.parent_item);
  EXPECT_EQ(item.team_id, "software-factory");
  EXPECT_EQ(item.brief_path, "briefs/" + item.id + ".md");
  EXPECT_EQ(load_work_item(root(), "software-factory", item.id).value(), item);

  const std::string brief = read_file(org_file(item.brief_path));
  EXPECT_TRUE(brief.starts_with("# 实现接口\n\n- id: `" + item.id + "`\n- role: `builder`（agent: `developer`）\n- created: "))
      << brief;
  for (const char* line : {"\n- depends_on: wi-0\n", "\n- verification: manual\n",
                           "\n- test_command: （未设置；请在验收前补充）\n", "\n- max_attempts: 50\n",
                           "\n- parent_item: 无\n", "\n- team_id: software-factory\n\n## 目标\n\n写好接口\n\n## 角色指令\n\n按 brief",
                           "\n## 验收标准\n\n由 Firstmate 在计划中补充；reviewer 通过；用户批准合并。\n",
                           "\n## 进度记录\n\n- 验收方式：`manual`；本轮**不需要**跑全量测试",
                           "\n## 交接\n\n- 产出写入本工作项对应的 worktree/分支；完成后更新 agent_org(action=update)。\n- "
                           "不自动合并、不推送；合并由 Firstmate 汇总后交用户批准。\n"})
    EXPECT_NE(brief.find(line), std::string::npos) << line;
  EXPECT_TRUE(brief.ends_with("用户批准。\n"));

  const auto backlog = lines("backlog.jsonl");
  ASSERT_EQ(backlog.size(), 1u);
  EXPECT_EQ(backlog[0], (nlohmann::json{{"event", "created"}, {"id", item.id}, {"role", "builder"},
                                        {"status", "planned"}, {"title", "实现接口"}, {"ts", item.created_at}}));
  EXPECT_EQ(notices, std::vector<std::string>{"created " + item.id});

  NewWorkItem tests;
  tests.test_command = " make test ";
  tests.verification = "Tests";
  const WorkItem with_tests = create(tests);
  EXPECT_EQ(with_tests.verification, "tests");
  EXPECT_EQ(with_tests.max_attempts, 3u);
  EXPECT_NE(read_file(org_file(with_tests.brief_path)).find("run_project_tests(work_item_id=" + with_tests.id + ")"),
            std::string::npos);

  NewWorkItem bad;
  bad.role = "Builder";
  EXPECT_EQ(refusal(create_work_item(root(), "", {.title = "t", .goal = "g", .role = "Builder"})),
            "角色 `Builder` 不在 org `software-factory` 中");
  EXPECT_EQ(refusal(create_work_item(root(), "", {.title = " ", .goal = "g", .role = "builder"})),
            "brief 需要非空 title 与 goal");
  EXPECT_TRUE(refusal(create_work_item(root(), "ghost", {.title = "t", .goal = "g", .role = "builder"})).starts_with("读取 "));
}

// Ids made in the same second differ only in four random digits; items made in a burst still
// each get an id of their own, so none overwrites another.
TEST_F(WorkItemFlow, ABurstOfItemsGetsDistinctIds) {
  constexpr std::size_t kItems = 400;
  std::set<std::string> ids;
  for (std::size_t i = 0; i < kItems; ++i) ids.insert(create({.title = "t" + std::to_string(i), .goal = "g"}).id);
  EXPECT_EQ(ids.size(), kItems);
  std::size_t states = 0;
  for (const auto& entry : fs::directory_iterator(org_file("state")))
    if (entry.path().extension() == ".json") ++states;
  EXPECT_EQ(states, kItems);
}

TEST_F(WorkItemFlow, StatusWordsForceNotesAndTheDoneGates) {
  EXPECT_EQ(refusal(set_status("ghost", "finished")),
            "未知工作项状态 `finished`（可用：planned / dispatched / running / blocked / review / done / failed / "
            "cancelled / vetoed）");
  EXPECT_EQ(refusal(set_status("ghost", "done", Gates::Force, "  ")),
            "force=true 必须在 note 写明跳过依赖/验收门禁的原因");

  NewWorkItem docs;
  docs.verification = "docs";
  docs.test_command = "make test";
  const WorkItem doc = create(docs);
  EXPECT_TRUE(refusal(set_status(doc.id, " Done ")).starts_with("工作项 `" + doc.id + "` 默认必须经 reviewer 复审通过才能 done"));
  pass_review(doc.id);
  EXPECT_EQ(set_status(doc.id, " Done ", Gates::Keep, "完成").value().status, "done");
  const auto journal = lines("journal.jsonl");
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back()["event"], "work_item_closed");
  EXPECT_EQ(journal.back()["note"], "完成");
  EXPECT_EQ(notices.back(), "dependents " + doc.id);

  NewWorkItem tests;
  tests.test_command = "make test";
  const WorkItem tested = create(tests);
  pass_review(tested.id);
  EXPECT_TRUE(refusal(set_status(tested.id, "done")).starts_with("工作项 `" + tested.id + "` 有验收命令 `make test`，但缺少"));
  ASSERT_TRUE(record_work_item_test(root(), "", tested.id, "make test", 0, "ok"));
  EXPECT_EQ(set_status(tested.id, "done").value().status, "done");

  // Running voids both kinds of evidence.
  const WorkItem again = set_status(tested.id, "running").value();
  EXPECT_FALSE(again.last_test_passed || again.last_review_passed || again.last_test_exit_code);
  EXPECT_TRUE(again.last_test_at.empty() && again.last_test_output.empty());
}

TEST_F(WorkItemFlow, ADependencyInReviewBlocksUntilForced) {
  const WorkItem first = create({});
  ASSERT_TRUE(set_status(first.id, "review"));
  NewWorkItem second_request;
  second_request.depends_on = first.id;
  const WorkItem second = create(second_request);
  const std::string label = first.id + "(review)";
  for (const char* status : {"running", "done"}) {
    SCOPED_TRACE(status);
    EXPECT_EQ(refusal(set_status(second.id, status)),
              "工作项 `" + second.id + "` 依赖未完成：" + label + "；完成后才能标 `" + status + "`。确需跳过请 force=true");
  }
  const auto before = lines("backlog.jsonl").size();
  ASSERT_TRUE(set_status(second.id, "done", Gates::Force, " 先上线 "));
  const auto backlog = lines("backlog.jsonl");
  ASSERT_EQ(backlog.size(), before + 3);
  EXPECT_EQ(backlog[before]["event"], "updated");
  EXPECT_EQ(backlog[before]["note"], "先上线");
  EXPECT_EQ(backlog[before + 1]["event"], "gate_forced");
  EXPECT_EQ(backlog[before + 1]["reason"], "先上线");
  EXPECT_EQ(backlog[before + 2]["event"], "deps_forced");
  EXPECT_EQ(backlog[before + 2]["missing"], nlohmann::json::array({label}));
}

TEST_F(WorkItemFlow, AProgramItemWaitsForItsChildren) {
  ASSERT_TRUE(import_org_definition(
      root(),
      R"({"id":"prog","name":"P","kind":"program","teams":["software-factory"],"coordinator":"lead",)"
      R"("workspace":".zelt-agent/org/prog","roles":[{"id":"lead","name":"Lead","agent":"firstmate"}]})",
      Overwrite::Refuse));
  const WorkItem parent = create_work_item(root(), "prog", {.title = "总项", .goal = "g", .role = "lead"}).value();
  NewWorkItem child_request;
  child_request.parent_item = parent.id;
  const WorkItem child = create(child_request);
  // A child without a team is labelled "?".
  ASSERT_TRUE(with_work_item(root(), "software-factory", child.id, [](WorkItem& w) -> std::expected<void, std::string> {
    w.team_id.reset();
    return {};
  }));
  ASSERT_TRUE(review_work_item(root(), "prog", parent.id, "", Verdict::Pass, "ok"));
  EXPECT_EQ(refusal(update_work_item_status(root(), "prog", parent.id, "done", "", Gates::Keep)),
            "program 工作项 `" + parent.id + "` 的子项未全部完成：?/" + child.id + "（planned）；完成后才能标 done。确需跳过请 force=true");
}

TEST_F(WorkItemFlow, TestRunsAndAttemptsCountTowardsTheLimit) {
  const WorkItem item = create({});
  // Stored without a limit: the first record gives it 3.
  ASSERT_TRUE(with_work_item(root(), "software-factory", item.id, [](WorkItem& w) -> std::expected<void, std::string> {
    w.max_attempts = 0;
    return {};
  }));
  const std::string long_output(5000, 'x');
  const WorkItem failed = record_work_item_test(root(), "", item.id, " make test ", -1, long_output).value();
  EXPECT_EQ(failed.max_attempts, 3u);
  EXPECT_EQ(failed.attempts, 1u);
  EXPECT_EQ(failed.last_test_output.size(), 1000u);
  EXPECT_EQ(failed.last_error, failed.last_test_output);
  EXPECT_EQ(failed.test_command, "make test");
  EXPECT_EQ(failed.last_test_exit_code, -1);
  const auto test_line = lines("backlog.jsonl").back();
  EXPECT_EQ(test_line["event"], "test");
  EXPECT_EQ(test_line["passed"], false);
  EXPECT_EQ(test_line["exit_code"], -1);

  const WorkItem attempt = record_work_item_attempt(root(), "", item.id, " 编译失败 ", "").value();
  EXPECT_EQ(attempt.attempts, 2u);
  EXPECT_EQ(attempt.last_error, "编译失败");
  EXPECT_FALSE(attempt.last_test_exit_code);
  EXPECT_EQ(attempt.test_command, "make test");
  const auto attempt_line = lines("backlog.jsonl").back();
  EXPECT_EQ(attempt_line, (nlohmann::json{{"attempts", 2}, {"event", "attempt"}, {"id", item.id},
                                          {"last_error", "编译失败"}, {"max_attempts", 3}, {"ts", attempt.updated_at}}));

  const WorkItem passed = record_work_item_test(root(), "", item.id, "make test", 0, "ok").value();
  EXPECT_EQ(passed.attempts, 2u);
  EXPECT_TRUE(passed.last_test_passed);
  EXPECT_TRUE(passed.last_error.empty());

  // The third and every later failure reaches the limit and says so.
  notices.clear();
  ASSERT_TRUE(record_work_item_test(root(), "", item.id, "make test", 2, "bad"));
  ASSERT_TRUE(record_work_item_attempt(root(), "", item.id, "again", "make"));
  EXPECT_EQ(notices, (std::vector<std::string>{"attempt_limit " + item.id, "attempt_limit " + item.id}));
}

TEST_F(WorkItemFlow, ReviewsVetoesAndTheirResolution) {
  const WorkItem item = create({});
  EXPECT_EQ(refusal(review_work_item(root(), "", item.id, "", Verdict::Pass, "  ")),
            "review 需要非空 note（结论 + file:line + 最小修复建议）；空结论不能作为复审证据");
  ASSERT_TRUE(set_status(item.id, "running"));
  const WorkItem kept = review_work_item(root(), "", item.id, "", Verdict::Fail, "缺测试").value();
  EXPECT_EQ(kept.status, "running");
  EXPECT_EQ(kept.last_review_role, "reviewer");
  EXPECT_EQ(lines("backlog.jsonl").back()["sent_back"], false);
  ASSERT_TRUE(set_status(item.id, "review"));
  const WorkItem sent = review_work_item(root(), "", item.id, " qa ", Verdict::Fail, "还缺").value();
  EXPECT_EQ(sent.status, "running");
  EXPECT_EQ(lines("backlog.jsonl").back()["sent_back"], true);
  EXPECT_EQ(lines("journal.jsonl").back(), (nlohmann::json{{"event", "work_item_review_failed"}, {"id", item.id},
                                                           {"role", "qa"}, {"ts", sent.updated_at}, {"verdict", "failed"}}));

  EXPECT_EQ(refusal(veto_work_item(root(), "", "../x", "", " ")), "veto 需要非空 reason");
  ASSERT_TRUE(set_status(item.id, "blocked", Gates::Keep, "等接口"));
  EXPECT_EQ(refusal(resolve_work_item_veto(root(), "", item.id, "", "x")),
            "工作项 `" + item.id + "` 当前不是 vetoed（blocked），无需 resolve_veto");
  const WorkItem vetoed = veto_work_item(root(), "", item.id, "risk", "风险太大").value();
  EXPECT_EQ(vetoed.note, "veto by risk: 风险太大 · 原备注: 等接口");
  const WorkItem twice = veto_work_item(root(), "", item.id, "", "还是不行").value();
  EXPECT_EQ(twice.note, "veto by reviewer: 还是不行 · 原备注: veto by risk: 风险太大 · 原备注: 等接口");
  EXPECT_TRUE(refusal(set_status(item.id, "done", Gates::Force, "硬上")).starts_with("工作项 `" + item.id + "` 已被 reviewer veto"));

  const WorkItem resolved = resolve_work_item_veto(root(), "", item.id, "", " 改了方案 ").value();
  EXPECT_EQ(resolved.status, "review");
  EXPECT_EQ(resolved.note, "veto resolved by firstmate: 改了方案");
  EXPECT_EQ(lines("journal.jsonl").back()["event"], "work_item_veto_resolved");

  ASSERT_TRUE(set_status(item.id, "cancelled"));
  EXPECT_EQ(refusal(review_work_item(root(), "", item.id, "", Verdict::Pass, "ok")),
            "工作项 `" + item.id + "` 已关闭（cancelled），不能再 review；需要返工请先更新状态");
  EXPECT_EQ(refusal(veto_work_item(root(), "", item.id, "", "x")), "工作项 `" + item.id + "` 已关闭（cancelled），不能再 veto");
}

}  // namespace
}  // namespace zelt::agent_org
