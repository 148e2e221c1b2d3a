#include "ai/secondmate/secondmate_registry.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/secondmate/secondmate_testing.hpp"

namespace zelt::secondmate {
namespace {

using nlohmann::json;

class SecondmateRegistry : public testing::SecondmateProject {
 protected:
  void SetUp() override { write_secondmate_org({}); }
  json stored_org() const { return json::parse(zelt::testing::read_file(org_folder() / "org.json")); }
  std::string org_text() const { return zelt::testing::read_file(org_folder() / "org.json"); }
};

TEST_F(SecondmateRegistry, RegisterStoresTrimmedFieldsAndOnlyTheVariableName) {
  const auto reply = register_secondmate(project(), "", {.secondmate_id = " sm1 ", .agent = " dev ", .host = " build-box:9876 ",
                                                         .endpoint = "  ", .token_env = " ", .mode = " report ",
                                                         .workspace_key = "  "});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "✅ 已注册 secondmate `sm1`：agent=dev-agent · host=build-box:9876 · mode=report · "
                    "密钥用环境变量名引用（不写入 org.json）");
  EXPECT_EQ(stored_org().at("secondmates"),
            (json{{{"agent", "dev-agent"}, {"enabled", true}, {"host", "build-box:9876"}, {"id", "sm1"}, {"mode", "report"}}}));

}

TEST_F(SecondmateRegistry, RefusalsLeaveTheDefinitionAsItWas) {
  ASSERT_TRUE(register_secondmate(project(), "org", {.secondmate_id = "sm1", .agent = "dev-agent",
                                                     .host = "127.0.0.1:9876", .mode = "report"}));
  const std::string before = org_text();
  const struct {
    const char* name;
    SecondmateRegistration entry;
    const char* error;
  } cases[] = {
      {"existing id", {.secondmate_id = "sm1", .agent = "lead", .host = "other", .mode = "report"},
       "secondmate `sm1` 已存在（先 remove 或换 id）"},
      {"bad id", {.secondmate_id = "a/b", .agent = "dev", .host = "h", .mode = "report"},
       "非法 id `a/b`（只允许字母/数字/-/_）"},
      {"blank agent", {.secondmate_id = "sm2", .agent = " ", .host = "h", .mode = "report"}, "secondmate_register 需要 agent"},
      {"blank mode", {.secondmate_id = "sm2", .agent = "dev", .host = "h", .mode = " "},
       "secondmate mode `` 当前未开放（P1 仅支持 report）"},
      {"review mode", {.secondmate_id = "sm2", .agent = "dev", .host = "h", .mode = "review"},
       "secondmate mode `review` 当前未开放（P1 仅支持 report）"},
      {"no host nor endpoint", {.secondmate_id = "sm2", .agent = "dev", .mode = "report"},
       "secondmate `sm2` 至少需要 host 或 endpoint"},
      {"a token for a name", {.secondmate_id = "sm2", .agent = "dev", .host = "h", .token_env = "sk-live-1", .mode = "report"},
       "secondmate `sm2` 的 token_env 必须是环境变量名（大写字母/数字/下划线），不得存密钥值"},
      {"not a role's agent", {.secondmate_id = "sm2", .agent = "stranger", .host = "h", .mode = "report"},
       "secondmate `sm2` 的 agent `stranger` 不是 org 角色或角色映射的 agent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = register_secondmate(project(), "org", c.entry);
    EXPECT_EQ(r ? *r : r.error(), c.error);
    EXPECT_EQ(org_text(), before);
  }
}

TEST_F(SecondmateRegistry, ListingAndRemoval) {
  EXPECT_EQ(*list_secondmates(project(), "org"), "org `org` 没有 secondmates（用 secondmate_register 添加远端主机）");
  ASSERT_TRUE(register_secondmate(project(), "org", {.secondmate_id = "sm1", .agent = "dev", .host = "127.0.0.1:9876",
                                                     .mode = "report"}));
  ASSERT_TRUE(register_secondmate(project(), "org", {.secondmate_id = "sm2", .agent = "lead",
                                                     .endpoint = "https://build-box:8443", .token_env = "SM_TOKEN",
                                                     .mode = "report", .workspace_key = "project"}));
  EXPECT_EQ(*list_secondmates(project(), ""),
            "org `org` secondmates 2 个：\n"
            "- sm1 · agent=dev-agent · host=127.0.0.1:9876 · endpoint=- · token_env=- · enabled=true · mode=report · workspace=-\n"
            "- sm2 · agent=lead-agent · host=- · endpoint=https://build-box:8443 · token_env=SM_TOKEN · enabled=true · "
            "mode=report · workspace=project");
  EXPECT_EQ(remove_secondmate(project(), "org", "nobody").error(), "secondmate `nobody` 不存在");
  EXPECT_EQ(*remove_secondmate(project(), "org", " sm1 "), "✅ 已移除 secondmate `sm1`");
  EXPECT_EQ(*remove_secondmate(project(), "org", "sm2"), "✅ 已移除 secondmate `sm2`");
  EXPECT_FALSE(stored_org().contains("secondmates"));
  EXPECT_TRUE(list_secondmates(project(), "missing").error().starts_with("读取 "));
}

}  // namespace
}  // namespace zelt::secondmate
