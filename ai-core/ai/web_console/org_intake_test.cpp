#include "ai/web_console/org_intake.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::web_console {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A project with the software-factory organisation, configured as the project root.
class OrgIntake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(agent_org::init_org(project_.path(), "software-factory"));
    configure(project_.path().string());
  }
  void TearDown() override { configure(std::nullopt); }
  static void configure(std::optional<std::string> root) {
    config::AiConfig config;
    config.project_root = std::move(root);
    ASSERT_TRUE(config_store::save_ai_config(config));
  }
  static json reply(const json& request) { return json::parse(org_intake_json(request.dump())); }
  std::size_t items() const { return agent_org::list_current_org_state(project_.path(), "").value().size(); }

  zelt::testing::ScopedTempDir project_;
};

TEST_F(OrgIntake, RequestsArePreviewedUnlessDryRunIsTheBooleanFalse) {
  const json work{{"title", " 修复登录 "}, {"goal", "登录报错"}};
  for (const json& dry : {json(), json("false"), json(true), json(0)}) {
    SCOPED_TRACE(dry.dump());
    json request = work;
    if (!dry.is_null()) request["dry_run"] = dry;
    const json answer = reply(request);
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["dry_run"], true);
    EXPECT_TRUE(answer["message"].get<std::string>().starts_with("🧪 dry_run：将创建外部工作项 org=software-factory · "
                                                                  "source=api · external_id= · title=修复登录 · role=builder"))
        << answer;
  }
  EXPECT_EQ(items(), 0u);

  json request = work;
  request["dry_run"] = false;
  request["source"] = " Webhook ";
  request["external_id"] = " ext-1 ";
  const json queued = reply(request);
  EXPECT_EQ(queued["ok"], true) << queued;
  EXPECT_EQ(queued["dry_run"], false);
  const auto state = agent_org::list_current_org_state(project_.path(), "").value();
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(state[0].title, "修复登录");
  EXPECT_EQ(state[0].note, "外部 intake source=webhook external_id=ext-1");
  const std::string brief =
      zelt::testing::read_file(project_.path() / ".zelt-agent/org/software-factory" / state[0].brief_path);
  EXPECT_NE(brief.find("## 外部来源（不可信）"), std::string::npos);
}

TEST_F(OrgIntake, Refusals) {
  const struct {
    std::string request;
    std::string error;
  } cases[] = {
      {"{}", "intake 需要非空 title 与 goal"},
      {"[1, 2]", "intake 需要非空 title 与 goal"},
      {R"({"title":"t","goal":"g","source":"sms"})", "未知 intake source `sms`（可用 webhook/email/api/manual/issue/chat）"},
      {R"({"title":"t","goal":"g","role":"Builder"})", "角色 `Builder` 不在 org `software-factory` 中"},
      {R"({"title":7,"goal":"g"})", "intake 需要非空 title 与 goal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(json::parse(org_intake_json(c.request)), (json{{"error", c.error}, {"ok", false}}));
  }
  const json broken = json::parse(org_intake_json("{"));
  EXPECT_EQ(broken["ok"], false);
  EXPECT_TRUE(broken["error"].get<std::string>().starts_with("JSON 解析失败: ")) << broken;
  EXPECT_EQ(items(), 0u);

  // A blank role is the builder; an organisation without one refuses it.
  ASSERT_TRUE(agent_org::init_org(project_.path(), "research-desk"));
  const json other = reply({{"org_id", "research-desk"}, {"role", "  "}, {"title", "t"}, {"goal", "g"}});
  EXPECT_EQ(other, (json{{"error", "角色 `builder` 不在 org `research-desk` 中"}, {"ok", false}}));

  // Without a project every request gets the same answer, before any check of the intake.
  configure(std::nullopt);
  for (const char* request : {"{}", R"({"title":"t","goal":"g","dry_run":false})", "[1, 2]"}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(json::parse(org_intake_json(request)),
              (json{{"error", "未配置 project_root，无法定位 Agent Org 工作区"}, {"ok", false}}));
  }
}

}  // namespace
}  // namespace zelt::web_console
