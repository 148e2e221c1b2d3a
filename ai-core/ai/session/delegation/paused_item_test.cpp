#include "ai/session/delegation/paused_item.hpp"

#include <initializer_list>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/session/conversation_buffers.hpp"
#include "ai/tool_catalog/execute/session_marker_tools.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::delegation {
namespace {

// A scene whose every member differs from its default, so that a member left out or crossed with
// another shows.
PausedDelegation full_scene() {
  ActiveDelegation run;
  run.agent_id = "coder";
  run.map_key = "coder:call_7";
  run.agent_name = "编码员";
  run.task = "修复 src/app 的单元测试";
  chat::ChatMessage call = chat::text_message("assistant", "先读文件");
  chat::ToolCall read;
  read.id = "call_a";
  read.function.name = "read_file";
  read.function.arguments = R"({"path":"src/app.cpp"})";
  read.function.thought_signature = "sig-1";
  call.tool_calls = std::vector<chat::ToolCall>{read};
  chat::ChatMessage result = chat::text_message("tool", "int main() {}");
  result.tool_call_id = "call_a";
  result.name = "read_file";
  run.api_messages = std::make_shared<session::History>(
      session::History{chat::text_message("system", "你是编码员"), chat::text_message("user", "修复测试"), call, result});
  chat::UiMessage shown = chat::ui_text_message(chat::UiRole::Assistant, "正在读取 src/app.cpp");
  shown.tokens = 42;
  shown.reasoning = "先看入口";
  run.ui_messages = {chat::ui_text_message(chat::UiRole::User, "修复测试"), shown};
  run.rolling_summary = "已读完 src/";
  run.turn_count = 3;
  run.recent_fingerprints = {"read_file:src/app.cpp", "grep:main"};
  run.work_item_id = "W1";
  run.last_api_id = "main-api";
  run.last_model = "m-large";
  run.org_role = "dev";
  run.role_tools = std::vector<std::string>{"read_file", "write_file"};
  run.org_id = "team-a";
  run.tool_rounds = 5;
  run.max_tool_rounds = 40;
  run.max_tool_calls = 64;
  run.total_tool_calls = 17;
  run.read_only_calls = 9;
  run.recon_budget = 12;
  run.calls_at_resume_start = 11;
  run.phase_guard_sent = true;
  run.user_message_forwarded = true;
  run.max_context_pct = 75;
  run.output_schema = R"({"type":"object"})";
  run.parent_tool_call_id = "call_parent";
  run.worktree = true;
  run.worktree_path = std::filesystem::path("/tmp/wt/coder-1");
  run.plan_paths = {"src/app.cpp", "tests/app_test.cpp"};
  run.resume_count = 2;

  PausedDelegation scene;
  scene.stopped_at = "2026-12-20 00:41:05";
  scene.stopped_reason = "用户请求暂停";
  scene.written = {"src/app.cpp"};
  scene.last_reply = "改好了一半";
  scene.checkpoint = "已读完 src/";
  scene.calls_at_resume_start = run.calls_at_resume_start;
  scene.resume_count = run.resume_count;
  scene.delegation = std::move(run);
  return scene;
}

TEST(PausedItem, CopiesEveryFieldOfTheSceneAndOwnsItsConversation) {
  PausedDelegation scene = full_scene();
  const ActiveDelegation& run = scene.delegation;
  // A round thread still holds the conversation.
  const std::shared_ptr<const session::History> round_holder = run.api_messages;

  const PausedItem item = paused_scene_to_record("coder:call_7", scene);

  PausedItem expected;
  expected.map_key = "coder:call_7";
  expected.agent_id = "coder";
  expected.agent_name = "编码员";
  expected.task = "修复 src/app 的单元测试";
  expected.work_item_id = "W1";
  expected.api_messages = *round_holder;
  expected.ui_messages = run.ui_messages;
  expected.rolling_summary = "已读完 src/";
  expected.turn_count = 3;
  expected.tool_rounds = 5;
  expected.max_tool_rounds = 40;
  expected.max_context_pct = 75;
  expected.max_tool_calls = 64;
  expected.total_tool_calls = 17;
  expected.read_only_calls = 9;
  expected.phase_guard_sent = true;
  expected.calls_at_resume_start = 11;
  expected.resume_count = 2;
  expected.recent_fingerprints = {"read_file:src/app.cpp", "grep:main"};
  expected.output_schema = R"({"type":"object"})";
  expected.parent_tool_call_id = "call_parent";
  expected.last_api_id = "main-api";
  expected.last_model = "m-large";
  expected.org_role = "dev";
  expected.role_tools = std::vector<std::string>{"read_file", "write_file"};
  expected.worktree = true;
  expected.worktree_path = std::filesystem::path("/tmp/wt/coder-1");
  expected.plan_paths = {"src/app.cpp", "tests/app_test.cpp"};
  expected.org_id = "team-a";
  expected.stopped_at = "2026-12-20 00:41:05";
  expected.stopped_reason = "用户请求暂停";
  expected.written = {"src/app.cpp"};
  expected.last_reply = "改好了一半";
  expected.checkpoint = "已读完 src/";
  EXPECT_EQ(item, expected);

  // Later writes to the scene's lists reach neither the record nor the other holder.
  scene.delegation.mutable_messages().push_back(chat::text_message("user", "继续"));
  scene.delegation.ui_messages.clear();
  EXPECT_EQ(item.api_messages, *round_holder);
  EXPECT_EQ(item.api_messages.size(), round_holder->size());
  EXPECT_EQ(item.ui_messages, expected.ui_messages);
}

TEST(PausedItem, WritesItsFieldsInOrderAndReadsThemBack) {
  const PausedItem full = paused_scene_to_record("coder:call_7", full_scene());
  PausedItem bare;  // every optional absent, every list empty
  bare.map_key = "a:1";
  bare.agent_id = "a";

  const std::vector<std::string> order = {
      "map_key", "agent_id", "agent_name", "task", "work_item_id", "api_messages", "ui_messages",
      "rolling_summary", "turn_count", "tool_rounds", "max_tool_rounds", "max_context_pct", "max_tool_calls",
      "total_tool_calls", "read_only_calls", "phase_guard_sent", "calls_at_resume_start", "resume_count",
      "recent_fingerprints", "output_schema", "parent_tool_call_id", "last_api_id", "last_model", "org_role",
      "role_tools", "worktree", "worktree_path", "plan_paths", "org_id", "stopped_at", "stopped_reason", "written",
      "last_reply", "checkpoint"};
  for (const PausedItem* item : std::initializer_list<const PausedItem*>{&full, &bare}) {
    SCOPED_TRACE(item->map_key);
    const auto ordered = record::to_json<PausedItem, nlohmann::ordered_json>(*item);
    std::vector<std::string> keys;
    for (const auto& [key, value] : ordered.items()) keys.push_back(key);
    EXPECT_EQ(keys, order);

    const std::string text = record::to_text_compact(*item);
    EXPECT_EQ(record::from_text<PausedItem>(text).value(), *item);
    EXPECT_EQ(record::from_json<PausedItem>(record::to_json(*item)).value(), *item);
  }
  EXPECT_EQ(record::to_json(bare)["worktree_path"], nullptr);
  EXPECT_EQ(record::to_json(full)["worktree_path"], "/tmp/wt/coder-1");
}


// The eleven keys an item cannot do without.
constexpr const char* kPausedRequiredKeys =
    R"("map_key":"k","agent_id":"a","agent_name":"n","task":"t","tool_rounds":1,"max_tool_calls":2,)"
    R"("total_tool_calls":3,"calls_at_resume_start":4,"resume_count":5,"stopped_at":"昨天","stopped_reason":"r")";

// The eleven keys with `more` (an object's members) set over them.
std::string paused_item_object(const std::string& more) {
  nlohmann::ordered_json item = nlohmann::ordered_json::parse(std::string("{") + kPausedRequiredKeys + "}");
  const nlohmann::ordered_json over = nlohmann::ordered_json::parse("{" + more + "}");
  for (const auto& [key, value] : over.items()) item[key] = value;
  return item.dump();
}

// The first `count` elements of a full array form, in field order.
std::string paused_item_array(std::size_t count) {
  const char* values[] = {R"("k")", R"("a")", R"("n")", R"("t")", "null", "[]", "[]", R"("")", "0", "1", "0",
                          "0", "2", "3", "0", "false", "4", "5", "[]", "null", "null", "null", "null", "null",
                          "null", "false", "null", "[]", "null", R"("s")", R"("r")", "[]", R"("")", R"("")"};
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += std::string(i ? "," : "") + values[i];
  return text + "]";
}

TEST(PausedItem, ElevenKeysSufficeAndTheRestReadOrFailExactly) {
  using zelt::testing::read_both;
  const PausedItem bare = read_both<PausedItem>(paused_item_object(""));
  EXPECT_EQ(bare.stopped_at, "昨天");
  EXPECT_EQ(bare.resume_count, 5u);
  EXPECT_EQ(bare.turn_count, 0u);
  EXPECT_TRUE(bare.api_messages.empty());
  EXPECT_FALSE(bare.phase_guard_sent || bare.worktree);
  EXPECT_FALSE(bare.work_item_id || bare.output_schema || bare.role_tools || bare.worktree_path || bare.org_id);
  EXPECT_EQ(bare.checkpoint, "");
  zelt::testing::expect_round_trip(bare);

  EXPECT_EQ(read_both<PausedItem>(paused_item_object(R"("resume_count":255,"max_context_pct":255)")).resume_count, 255u);
  EXPECT_FALSE(read_both<PausedItem>(paused_item_object(R"("role_tools":null)")).role_tools);
  EXPECT_EQ(read_both<PausedItem>(paused_item_object(R"("role_tools":[])")).role_tools, std::vector<std::string>{});
  const PausedItem positional = read_both<PausedItem>(paused_item_array(31));
  EXPECT_EQ(positional.stopped_reason, "r");
  EXPECT_EQ(positional.checkpoint, "");
  EXPECT_EQ(read_both<PausedItem>(paused_item_array(34)), positional);

  const std::string without_resume = std::string("{") + R"("map_key":"k","agent_id":"a","agent_name":"n","task":"t",)" +
                                     R"("tool_rounds":1,"max_tool_calls":2,"total_tool_calls":3,)" +
                                     R"("calls_at_resume_start":4,"stopped_at":"s","stopped_reason":"r"})";
  const struct {
    std::string text;
    std::string error;
  } refused[] = {
      {without_resume, "missing field `resume_count`"},
      {paused_item_object(R"("resume_count":256)"), "invalid value: integer `256`, expected u8"},
      {paused_item_object(R"("max_context_pct":256)"), "invalid value: integer `256`, expected u8"},
      {paused_item_object(R"("turn_count":3.0)"), "invalid type: floating point `3.0`, expected u64"},
      {paused_item_object(R"("output_schema":{"type":"object"})"), "invalid type: map, expected a string"},
      {paused_item_object(R"("plan_paths":null)"), "invalid type: null, expected a sequence"},
      {paused_item_array(10), "invalid length 12, expected struct PausedItem with 34 elements"},
      {paused_item_array(4), "invalid length 9, expected struct PausedItem with 34 elements"},
      {paused_item_array(30), "invalid length 30, expected struct PausedItem with 34 elements"},
      {paused_item_array(34).substr(0, paused_item_array(34).size() - 1) + ",1]", "trailing characters"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zelt::testing::text_error<PausedItem>(c.text), c.error);
  }
}

TEST(PausedItem, TheFileNeedsItsFourKeysAndKeepsTheItemsInTheirOrder) {
  using zelt::testing::read_both;
  const PausedFile later = read_both<PausedFile>(R"({"version":2,"conversation_id":"c","updated_at":"u","items":[]})");
  EXPECT_EQ(later.version, 2u);
  EXPECT_TRUE(later.items.empty());

  PausedFile file{.version = 1, .conversation_id = "c", .updated_at = "2026-01-02 03:04:05", .items = {}};
  for (const char* key : {"b", "a"}) {
    PausedItem item;
    item.map_key = key;
    file.items.push_back(item);
  }
  const std::string text = record::to_text_compact(file);
  EXPECT_LT(text.find(R"("map_key":"b")"), text.find(R"("map_key":"a")"));
  zelt::testing::expect_round_trip(file);

  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {R"({"version":1,"conversation_id":"c","items":[]})", "missing field `updated_at`"},
      {R"({"version":1,"conversation_id":"c","updated_at":"u"})", "missing field `items`"},
      {R"([1,"c","u"])", "invalid length 3, expected struct PausedFile with 4 elements"},
      {R"({"version":1,"conversation_id":"c","updated_at":"u","items":[]} x)", "trailing characters"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zelt::testing::text_error<PausedFile>(c.text), c.error);
  }
}

// The question of the ask-user tool as the session reads it back after the marker line.
TEST(PausedItem, AskUserQuestionsReadOrFailExactly) {
  using tools::AskUser;
  const AskUser bare = zelt::testing::read_both<AskUser>(R"({"question":"q","assumed_default":"d"})");
  EXPECT_TRUE(bare.options.empty());
  EXPECT_EQ(record::to_text_compact(AskUser{"q", {"x"}, "d"}), R"({"question":"q","options":["x"],"assumed_default":"d"})");
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {R"({"question":"q"})", "missing field `assumed_default`"},
      {R"(["q",["x"]])", "invalid length 2, expected struct AskUser with 3 elements"},
      {R"(["q"])", "invalid length 2, expected struct AskUser with 3 elements"},
      {R"(["q","d"])", "invalid type: string \"d\", expected a sequence"},
      {R"({"question":"q","options":[1],"assumed_default":"d"})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zelt::testing::text_error<AskUser>(c.text), c.error);
    EXPECT_EQ(zelt::testing::value_error<AskUser>(c.text), c.error);
  }
}

}  // namespace
}  // namespace zelt::delegation
