// The workflow and draft commands of the line chat through the real zelt-agent binary: a project
// with an installed workflow and two drafts an agent proposed, reviewed by typed lines on piped
// input. None of them asks the model.
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using nlohmann::json;
using ::testing::HasSubstr;

class WorkflowChat : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_program(agent_binary(), {"config", "init"}, environment(), project_.path()).exit_code, 0);
    configure_scripted_model(data_dir(), server.url("/v1"), "zh");
  }
  std::map<std::string, std::string> environment() const { return loopback_model_environment(data_dir()); }
  RunResult chat(std::string_view input) {
    return run_program_with_input(agent_binary(), {"ai", "-y"}, environment(), project_.path(), input);
  }
  // A draft file as the draft store writes it: every key, absent ones as null.
  void put_draft(const std::string& id, const std::string& title, std::int64_t updated_at) {
    const json definition = {{"id", "wf-" + id},
                             {"nodes", {{{"id", "a"}, {"agent_id", "developer"}, {"task", "构建"}}}}};
    const json draft = {{"id", id},
                        {"kind", "workflow"},
                        {"title", title},
                        {"author_agent_id", "coder"},
                        {"conversation_id", nullptr},
                        {"created_at", updated_at},
                        {"updated_at", updated_at},
                        {"status", "draft"},
                        {"base", nullptr},
                        {std::string("s") + "pec", definition},
                        {"validation", {{"issues", json::array()}, {"checked_at", updated_at}}},
                        {"approved_at", nullptr},
                        {"applied_at", nullptr},
                        {"applied_target_id", nullptr},
                        {"apply_error", nullptr},
                        {"reject_reason", nullptr}};
    write_file(data_dir() / "ai" / "automation-drafts" / (id + ".json"), draft.dump(2));
  }
  json draft(const std::string& id) const {
    return json::parse(read_file(data_dir() / "ai" / "automation-drafts" / (id + ".json")));
  }

  ScriptedHttpServer server;

 private:
  TempDir project_;
};

TEST_F(WorkflowChat, TheWorkflowAndDraftCommandsOfTheLineChat) {
  write_file(data_dir() / "ai" / "workflows" / "nightly.yaml",
             "id: nightly\nnodes:\n  - id: a\n    agent_id: developer\n    task: 构建\n");
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  put_draft("d-old", "旧草稿", now - 60);
  put_draft("d-new", "新草稿", now - 30);

  RunResult r = chat("/wf\n/wf drafts\n/wf approve d-new\n/wf reject d-old 过时\n/wf retry n1\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("> 工作流：\n· `nightly`\n"));
  EXPECT_THAT(r.out, HasSubstr("> 自动化草稿（最新在前）：\n· `d-new` [draft] workflow · 新草稿 · by coder\n"
                               "· `d-old` [draft] workflow · 旧草稿 · by coder\n"
                               "用 `/wf show <id>` 预览；批准需本地桌面或本地会话 `/wf approve <id> confirm`。\n"));
  EXPECT_THAT(r.out, HasSubstr("> 用法：/wf approve d-new confirm [enable] [overwrite]\n`confirm` 为必填确认词；"));
  EXPECT_THAT(r.out, HasSubstr("> 🗑 已拒绝草稿 `d-old`\n"));
  EXPECT_THAT(r.out, HasSubstr("> ⚠️ 当前没有活动工作流\n"));

  // The approve without its confirm word applied nothing; the rejection was kept and audited.
  EXPECT_EQ(draft("d-new").at("status"), "draft");
  EXPECT_FALSE(fs::exists(data_dir() / "ai" / "workflows" / "wf-d-new.yaml"));
  EXPECT_EQ(draft("d-old").at("status"), "rejected");
  EXPECT_EQ(draft("d-old").at("reject_reason"), "过时");
  const std::string audit = read_file(data_dir() / "ai" / "exec_audit.jsonl");
  EXPECT_THAT(audit, HasSubstr("\"kind\":\"automation_draft_reject\",\"name\":\"d-old\""));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace zelt::testing
