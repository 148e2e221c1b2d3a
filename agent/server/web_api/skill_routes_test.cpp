// The skills and tools routes over HTTP against the real registry and configuration files of the
// test's data directory: the replies of the console operations, the admin gate and the
// framework's refusal of a body that is not JSON, before the gate.
#include "agent/server/web_api/skill_routes.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "agent/server/web_api/web_api_server_test.hpp"
#include "ai/skills/skill_registry.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/web_console/console_services.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::web_api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::kFromLan;

const http::Headers kSkillRoutesAdmin = {{"x-auth", "adm"}, kFromLan};

class SkillRoutes : public testing::WebApiServer {
 protected:
  void SetUp() override {
    fs::remove(skills::skill_registry_path());
    web_console::update_console_services([](web_console::ConsoleServices& s) { s = {}; });
    start(WebApiState{"adm", ""});
  }
  void TearDown() override {
    WebApiServer::TearDown();
    fs::remove(skills::skill_registry_path());
  }
};

TEST_F(SkillRoutes, TheRoutesAnswerTheConsoleOperationsToTheAdministrator) {
  const auto tools = get("/api/tools", kSkillRoutesAdmin);
  ASSERT_EQ(tools.status, 200);
  EXPECT_EQ(body_of(tools)["count"], tools::builtin_tool_catalog().size());
  EXPECT_EQ(body_of(post("/api/tools", json::object(), kSkillRoutesAdmin)),
            (json{{"ok", true}, {"message", "已加载 0 个工具插件。"}}));
  // No body is read: a broken one reaches the reload all the same.
  EXPECT_EQ(send(http::Method::Post, "/api/tools", kSkillRoutesAdmin, "{").status, 200);

  const json skills = body_of(get("/api/skills", kSkillRoutesAdmin));
  for (const char* key : {"builtins", "customs", "filesystem", "catalog"}) EXPECT_TRUE(skills.contains(key)) << key;

  // The toggle route hands the body on unchanged: without an action or customs nothing changes.
  zelt::testing::write_file(skills::skill_registry_path(), R"({"customs":[],"disabled_builtin_ids":["simplify"]})");
  EXPECT_EQ(body_of(post("/api/skills/toggle", {{"id", "simplify"}, {"enabled", true}}, kSkillRoutesAdmin)),
            (json{{"ok", true}}));
  EXPECT_EQ(json::parse(zelt::testing::read_file(skills::skill_registry_path()))["disabled_builtin_ids"],
            json{"simplify"});
  EXPECT_EQ(body_of(post("/api/skills", {{"action", "toggle"}, {"id", "simplify"}, {"builtin", true}}, kSkillRoutesAdmin)),
            (json{{"ok", true}}));
  EXPECT_EQ(json::parse(zelt::testing::read_file(skills::skill_registry_path()))["disabled_builtin_ids"], json::array());
  EXPECT_EQ(body_of(post("/api/skills/toggle", {{"action", "toggle"}, {"id", "nope"}}, kSkillRoutesAdmin)),
            (json{{"ok", false}, {"error", "未找到技能"}}));
}

TEST_F(SkillRoutes, ABodyThatIsNotJsonIsRefusedBeforeTheGate) {
  for (const char* path : {"/api/skills", "/api/skills/toggle"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(send(http::Method::Post, path, {{"Content-Type", "application/json"}, kFromLan}, "{").status, 400);
    EXPECT_EQ(send(http::Method::Post, path, {kFromLan}, "{}").status, 415);
    EXPECT_EQ(post(path, json::object(), {kFromLan}).status, 401);
  }
  for (const char* path : {"/api/skills", "/api/tools"}) {
    SCOPED_TRACE(path);
    const auto refused = get(path, {kFromLan});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, R"({"error":"Unauthorized, please sign in","ok":false})");
  }
  EXPECT_EQ(send(http::Method::Post, "/api/tools", {kFromLan}).status, 401);
}

}  // namespace
}  // namespace zelt::web_api
