#include "ai/session/delegation/paused_store.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/log_lines_testing.hpp"
#include "base/paths.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::delegation {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

// A stored item with every required member; `change` edits it.
json paused_store_item(const std::string& key, const std::string& agent) {
  return {{"map_key", key},          {"agent_id", agent},      {"agent_name", agent + " 同学"},
          {"task", "整理模块"},      {"tool_rounds", 4},       {"max_tool_calls", 40},
          {"total_tool_calls", 9},   {"calls_at_resume_start", 2}, {"resume_count", 1},
          {"stopped_at", "2026-01-02 10:00:00"}, {"stopped_reason", "用户请求暂停"}};
}

json paused_store_file(std::string id, json items) {
  return {{"version", 1}, {"conversation_id", id}, {"updated_at", "2026-01-02 10:00:01"}, {"items", std::move(items)}};
}

void paused_store_write(std::string_view id, const json& file) {
  zelt::testing::write_file(*paused_delegations_path(id), file.dump());
}

PausedDelegation paused_store_scene(const std::string& agent) {
  PausedDelegation scene;
  scene.delegation.agent_id = agent;
  scene.delegation.agent_name = agent + " 同学";
  scene.delegation.task = "整理模块";
  scene.delegation.max_tool_calls = 40;
  scene.delegation.total_tool_calls = 9;
  scene.delegation.mutable_messages().push_back(chat::text_message("user", "整理模块"));
  scene.stopped_at = "2026-01-02 10:00:00";
  scene.stopped_reason = "用户请求暂停";
  scene.written = {"src/a.rs"};
  scene.last_reply = "读完了 src";
  scene.calls_at_resume_start = 2;
  scene.resume_count = 1;
  return scene;
}

TEST(PausedStore, ThePathTakesOnlyPlainConversationIds) {
  EXPECT_EQ(paused_delegations_path("topic-1.a_b"), base::data_dir() / "ai" / "delegations" / "paused-topic-1.a_b.json");
  const std::string longest(128, 'a');
  EXPECT_TRUE(paused_delegations_path(longest));
  for (const std::string& id : {std::string(), std::string(129, 'a'), std::string("a/b"), std::string("a b"),
                               std::string("话题"), std::string("..\\x")}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(paused_delegations_path(id));
    const auto saved = save_paused_delegations(id, {{"coder:1", paused_store_scene("coder")}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, fmt::format("非法会话 id `{}`，拒绝写暂停委派", id));
    EXPECT_TRUE(load_paused_delegations(id).empty());
  }
}

// A save and a load give the scenes back; the file is compact, its items in key order with the
// absent optional values as null; an empty table deletes the file.
TEST(PausedStore, SavedScenesLoadBackAndAnEmptyTableDeletesTheFile) {
  const std::string id(128, 'r');
  PausedDelegationTable scenes;
  scenes.emplace("qa:2", paused_store_scene("qa"));
  scenes.emplace("coder:1", paused_store_scene("coder"));
  scenes.at("coder:1").delegation.recent_fingerprints = {"f1"};
  ASSERT_TRUE(save_paused_delegations(id, scenes));

  const std::string text = zelt::testing::read_file(*paused_delegations_path(id));
  EXPECT_THAT(text, ::testing::Not(HasSubstr(": "))) << "written compactly";
  const json file = json::parse(text);
  EXPECT_EQ(file.at("version"), 1);
  EXPECT_EQ(file.at("conversation_id"), id);
  ASSERT_EQ(file.at("items").size(), 2u);
  EXPECT_EQ(file.at("items")[0].at("map_key"), "coder:1");
  EXPECT_EQ(file.at("items")[1].at("map_key"), "qa:2");
  EXPECT_TRUE(file.at("items")[0].at("work_item_id").is_null());
  EXPECT_TRUE(file.at("items")[0].at("role_tools").is_null());

  const PausedDelegationTable loaded = load_paused_delegations(id);
  ASSERT_EQ(loaded.size(), 2u);
  const PausedDelegation& coder = loaded.at("coder:1");
  EXPECT_EQ(coder.delegation.map_key, "coder:1");
  EXPECT_EQ(coder.delegation.messages(), scenes.at("coder:1").delegation.messages());
  EXPECT_EQ(coder.delegation.recent_fingerprints, std::vector<std::string>{"f1"});
  EXPECT_EQ(coder.written, std::vector<std::string>{"src/a.rs"});
  EXPECT_EQ(coder.last_reply, "读完了 src");
  EXPECT_EQ(coder.resume_count, 1u);
  EXPECT_EQ(coder.delegation.resume_count, 1u);
  EXPECT_EQ(coder.calls_at_resume_start, 2u);
  EXPECT_NE(coder.delegation.control, scenes.at("coder:1").delegation.control) << "a fresh control block";

  ASSERT_TRUE(save_paused_delegations(id, {}));
  EXPECT_FALSE(std::filesystem::exists(*paused_delegations_path(id)));
  EXPECT_TRUE(save_paused_delegations(id, {})) << "nothing to delete is success";
  EXPECT_TRUE(load_paused_delegations(id).empty()) << "a missing file";
}

TEST(PausedStore, AFileThatCannotBeUsedLoadsAsNoScenesWithAWarning) {
  json without_stamp = paused_store_file("bad-1", json::array({paused_store_item("coder:1", "coder")}));
  without_stamp.erase("updated_at");
  json without_reason = paused_store_file("bad-2", json::array({paused_store_item("coder:1", "coder"),
                                                                paused_store_item("qa:1", "qa")}));
  without_reason["items"][1].erase("stopped_reason");
  json newer = paused_store_file("bad-3", json::array({paused_store_item("coder:1", "coder")}));
  newer["version"] = 2;
  const struct {
    const char* id;
    json file;
    std::string warning;
  } cases[] = {
      {"bad-1", without_stamp, "暂停委派文件损坏 " + paused_delegations_path("bad-1")->string() + ": "},
      {"bad-2", without_reason, "暂停委派文件损坏 " + paused_delegations_path("bad-2")->string() + ": "},
      {"bad-3", newer, "暂停委派文件版本 2 不兼容（期望 1），忽略 " + paused_delegations_path("bad-3")->string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    config::testing::LogLines log;
    paused_store_write(c.id, c.file);
    EXPECT_TRUE(load_paused_delegations(c.id).empty());
    EXPECT_EQ(log.count(c.warning), 1u);
    EXPECT_TRUE(std::filesystem::exists(*paused_delegations_path(c.id))) << "a corrupt file is left in place";
  }
}

TEST(PausedStore, LoadedItemsGetTheirBudgetsAgainAndBlankOrRepeatedKeysAreSettled) {
  json items = json::array();
  const struct {
    std::uint64_t calls;
    std::uint64_t recon;
  } budgets[] = {{7, 3}, {36, 12}, {45, 12}, {60, 12}};
  for (const auto& b : budgets) {
    json item = paused_store_item(fmt::format("a{}:1", b.calls), fmt::format("a{}", b.calls));
    item["max_tool_calls"] = b.calls;
    items.push_back(item);
  }
  json tired = paused_store_item("tired:1", "tired");
  tired["resume_count"] = 9;
  items.push_back(tired);
  items.push_back(paused_store_item("   ", "blank-key"));
  items.push_back(paused_store_item("nobody:1", " "));
  json first = paused_store_item("dup:1", "dup");
  first["task"] = "旧任务";
  items.push_back(first);
  items.push_back(paused_store_item("dup:1", "dup"));
  paused_store_write("budgets", paused_store_file("budgets", items));

  const PausedDelegationTable loaded = load_paused_delegations("budgets");
  for (const auto& b : budgets) {
    SCOPED_TRACE(b.calls);
    EXPECT_EQ(loaded.at(fmt::format("a{}:1", b.calls)).delegation.recon_budget, b.recon);
  }
  EXPECT_EQ(loaded.at("tired:1").resume_count, 3u);
  EXPECT_EQ(loaded.at("tired:1").delegation.resume_count, 3u);
  EXPECT_FALSE(loaded.contains("   "));
  EXPECT_FALSE(loaded.contains("nobody:1"));
  EXPECT_EQ(loaded.at("dup:1").delegation.task, "整理模块") << "the later item wins";
  EXPECT_EQ(loaded.size(), 6u);
}

TEST(PausedStore, TheFirstPausedSceneFollowsTheOrderOfTheKeys) {
  PausedDelegationTable scenes;
  EXPECT_EQ(find_first_paused(std::vector<std::string>{"a"}, scenes), nullptr);
  scenes.emplace("b:1", paused_store_scene("b"));
  scenes.emplace("c:1", paused_store_scene("c"));
  const std::vector<std::string> keys = {"x", "c:1", "b:1"};
  EXPECT_EQ(find_first_paused(keys, scenes), &scenes.at("c:1"));
  EXPECT_EQ(find_first_paused(std::vector<std::string>{"x"}, scenes), nullptr);
}

}  // namespace
}  // namespace zelt::delegation
