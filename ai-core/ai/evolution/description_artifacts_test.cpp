// The description files on the test binary's temporary data directory.
#include "ai/evolution/description_artifacts.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "ai/evolution/error_text_testing.hpp"

#include "ai/self_evolution/value_hash.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "ai/tool_catalog/execute/custom_tool_store.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::evolution {
namespace {

using testing::error_of;

using nlohmann::json;

class DescriptionArtifactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(artifact_file_path(ArtifactKind::Skill));
    std::filesystem::remove(artifact_file_path(ArtifactKind::Tool));
  }
  void TearDown() override {
    SetUp();
    (void)tools::reload_custom_tools();
  }
  static void write(ArtifactKind kind, const std::string& text) {
    zelt::testing::write_file(artifact_file_path(kind), text);
  }
  static std::string read(ArtifactKind kind) { return zelt::testing::read_file(artifact_file_path(kind)); }
};

TEST_F(DescriptionArtifactsTest, KindsAndAMissingFile) {
  EXPECT_EQ(parse_artifact_kind(" Tool_Desc "), ArtifactKind::Tool);
  EXPECT_EQ(parse_artifact_kind("SKILL_DESC"), ArtifactKind::Skill);
  EXPECT_FALSE(parse_artifact_kind(""));
  EXPECT_FALSE(parse_artifact_kind("tool"));
  const auto edit = build_description_edit("skill_desc", "review", "description", "查看代码");
  ASSERT_FALSE(edit);
  EXPECT_EQ(edit.error().message, "制品目标 `review` 不存在");
  EXPECT_EQ(*artifact_content_hash("skill_desc"), self_evolution::value_hash(json{{"customs", json::array()}}));
  EXPECT_EQ(*artifact_content_hash("tool_desc"), self_evolution::value_hash(json::array()));
  EXPECT_EQ(artifact_content_hash("prompt").error().message, "未知制品组件: prompt");
  write(ArtifactKind::Tool, "[not json");
  EXPECT_EQ(current_description_value("tool_desc", "x"), nullptr);
  EXPECT_EQ(error_of(check_current_description("tool_desc", "x")).rfind("解析 ", 0), 0u);
}

TEST_F(DescriptionArtifactsTest, WhatADescriptionEditIsRefusedFor) {
  write(ArtifactKind::Tool, R"([{"name":"mine","description":"旧","source":"plugin"},)"
                            R"({"name":"theirs","description":"x","source":"plugin:acme"},)"
                            R"({"name":"bare"},{"name":"number","description":3}])");
  const struct {
    const char* component;
    const char* target;
    const char* field;
    json value;
    const char* error;
  } cases[] = {
      {" Tool_Desc ", "mine", "description", "新", ""},
      {"tool_desc", "theirs", "description", "新", "工具 `theirs` 来自插件，描述不可由自进化修改"},
      {"tool_desc", "bare", "description", "新", "制品 `bare` 缺少 description"},
      {"tool_desc", "number", "description", "新", "制品 `number` 缺少 description"},
      {"tool_desc", "mine", "Description", "新", "skill/tool 编辑只支持 field=description"},
      {"tool_desc", "mine", "description", 7, "description 编辑的 value 必须是字符串"},
      {"tool_desc", "mine", "description", "   ", "描述不能为空"},
      {"skill", "mine", "description", "新", "未知制品组件: skill"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto edit = build_description_edit(c.component, c.target, c.field, c.value);
    EXPECT_EQ(edit ? std::string() : edit.error().message, c.error);
    if (edit) {
      EXPECT_EQ(*edit, (std::pair<json, json>{"旧", "新"}));
    }
  }
}

TEST_F(DescriptionArtifactsTest, ARollbackRestoresOnlyAnUnchangedDescription) {
  // Two skills with one id: the first is read and restored; every other value stays as read.
  write(ArtifactKind::Skill, R"({"disabled":["b"],"customs":[{"id":"review","description":"新","x":[1,{"z":1,"a":2}]},)"
                             R"({"id":"review","description":"second"}]})");
  EXPECT_EQ(current_description_value("skill_desc", "review"), "新");
  const std::string hash = *artifact_content_hash("skill_desc");
  ASSERT_TRUE(revert_description_edit("skill_desc", "review", "旧", "新"));
  EXPECT_EQ(read(ArtifactKind::Skill),
            "{\n  \"customs\": [\n    {\n      \"description\": \"旧\",\n      \"id\": \"review\",\n      \"x\": [\n"
            "        1,\n        {\n          \"a\": 2,\n          \"z\": 1\n        }\n      ]\n    },\n    {\n"
            "      \"description\": \"second\",\n      \"id\": \"review\"\n    }\n  ],\n  \"disabled\": [\n    \"b\"\n  ]\n}");
  EXPECT_NE(*artifact_content_hash("skill_desc"), hash);

  // Changed by hand since: refused, the file byte for byte as it was.
  const std::string by_hand = read(ArtifactKind::Skill);
  EXPECT_EQ(error_of(revert_description_edit("skill_desc", "review", "更旧", "新")),
            "当前描述已被其他修改，拒绝回滚（请人工合并）");
  EXPECT_EQ(read(ArtifactKind::Skill), by_hand);
  EXPECT_EQ(error_of(revert_description_edit("skill_desc", "review", nullptr, "旧")), "回滚缺少旧描述字符串");
  EXPECT_EQ(error_of(revert_description_edit("skill_desc", "review", "x", 1)), "回滚缺少新描述字符串");
}

TEST_F(DescriptionArtifactsTest, AToolRollbackReloadsTheRegistry) {
  write(ArtifactKind::Tool, R"([{"name":"greet","description":"新","parameters":{},"command_template":"echo hi"}])");
  ASSERT_TRUE(tools::reload_custom_tools());
  ASSERT_EQ(tools::find_custom_tool("greet")->description, "新");
  ASSERT_TRUE(revert_description_edit("tool_desc", "greet", "旧", "新"));
  ASSERT_TRUE(tools::find_custom_tool("greet"));
  EXPECT_EQ(tools::find_custom_tool("greet")->description, "旧");
  EXPECT_EQ(json::parse(read(ArtifactKind::Tool))[0]["description"], "旧");
}

}  // namespace
}  // namespace zelt::evolution
