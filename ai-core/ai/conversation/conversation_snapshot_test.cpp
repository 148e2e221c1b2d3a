#include "ai/conversation/conversation_snapshot.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/conversation/conversation_testing.hpp"
#include "ai/conversation/turn_journal.hpp"
#include "base/testing/enumeration_words.hpp"

namespace zelt::conversation {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class ConversationSnapshotTest : public testing::ConversationStoreTest {
 protected:
  static ConversationSnapshot full_snapshot() {
    ConversationSnapshot s;
    s.meta = new_conversation_meta("assistant", std::nullopt, "Foo", 1700000000);
    s.api_messages = {chat::text_message("user", "hello " + vaulted_secret()), chat::text_message("assistant", "hi")};
    s.ui_messages = {chat::ui_text_message(chat::UiRole::User, "hello")};
    s.rolling_summary = "so far";
    s.decision_log = {{1, 1700000001, DecisionSource::Plan, "use cmake"}};
    s.summary_chunks = {{1, "arch-1", 1700000002, 12, 3400, "extractive"}};
    s.escalation_history = {{"a", "b", std::nullopt, std::nullopt, "reviewer blockers"}};
    s.dev_context.touched_files = {"src/a.cpp"};
    s.dev_context.phase = DevPhase::Testing;
    s.work_session.phase = WorkSessionPhase::Detour;
    s.work_session.pin = WorkSessionPin{"goal", "the goal"};
    s.plan_approved = true;
    s.delegations = {{"ops", "Ops", "deployer", "ship it", "shipped", true, 3, 7, "completed", "qa"},
                     {"dev", "Dev", std::nullopt, "fix", "no budget", false, 8, 40, "limit", std::nullopt}};
    s.work_session.pending_delegation_deliveries = {{"ops", "Ops", "call-9", "✅ body", 2, 1700000000, 1700000006}};
    return s;
  }
  static std::string file_of(std::string_view id) { return read(conversations_dir() / (std::string(id) + ".json")); }
};

TEST_F(ConversationSnapshotTest, SavesCompactInKeyOrderMaskedAndLoadsBack) {
  ConversationSnapshot s = full_snapshot();
  ASSERT_TRUE(save_conversation_snapshot(s).has_value());
  const std::string text = file_of(s.meta.id);
  EXPECT_THAT(text, StartsWith(R"({"meta":{"id":")"));
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_THAT(text, Not(HasSubstr(vaulted_secret())));
  EXPECT_THAT(text, Not(HasSubstr("org_id")));
  EXPECT_THAT(text, HasSubstr(R"("parent_conversation":null,"plan":null,"task_contract":null,"plan_approved":true,"delegations")"));
  std::vector<std::string> keys;
  const auto parsed = nlohmann::ordered_json::parse(text);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"meta", "api_messages", "ui_messages", "rolling_summary", "decision_log",
                                             "summary_chunks", "escalation_history", "dev_context", "work_session",
                                             "parent_conversation", "plan", "task_contract", "plan_approved",
                                             "delegations"}));

  s.api_messages[0] = chat::text_message("user", "hello");  // what the masked file holds, up to the reference
  auto loaded = load_conversation_snapshot(s.meta.id);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_THAT(*loaded->api_messages[0].content_text(), StartsWith("hello {{secret:"));
  loaded->api_messages[0] = s.api_messages[0];
  EXPECT_EQ(*loaded, s);

  s.org_id = "acme";
  s.parent_conversation = std::pair<std::string, std::string>{"p", "Parent"};
  ASSERT_TRUE(save_conversation_snapshot(s).has_value());
  EXPECT_THAT(file_of(s.meta.id), HasSubstr(R"("parent_conversation":["p","Parent"])"));
  EXPECT_THAT(file_of(s.meta.id), HasSubstr(R"("plan_approved":true,"org_id":"acme","delegations")"));
  EXPECT_EQ(load_conversation_snapshot(s.meta.id)->parent_conversation->second, "Parent");
}

TEST_F(ConversationSnapshotTest, MissingKeysTakeTheirDefaultsAndRequiredOnesFailTheLoad) {
  const std::string meta = record::to_text_compact(new_conversation_meta("a", std::nullopt, std::nullopt, 5));
  const struct {
    std::string text;
    const char* error;  // nullptr: reads
  } cases[] = {
      {R"({"meta":)" + meta + R"(,"api_messages":[],"ui_messages":[],"rolling_summary":""})", nullptr},
      {R"({"meta":)" + meta + "}", "missing field `api_messages`"},
      {R"({"meta":)" + meta + R"(,"api_messages":[],"ui_messages":[]})", "missing field `rolling_summary`"},
      {R"({"meta":)" + meta + R"(,"api_messages":[],"ui_messages":[],"rolling_summary":"","dev_context":null})",
       "invalid type: null, expected struct DevContext"},
      {R"({"meta":)" + meta + R"(,"api_messages":[],"ui_messages":[],"rolling_summary":"","parent_conversation":["a"]})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"meta":)" + meta + R"(,"api_messages":[],"ui_messages":[],"rolling_summary":"","parent_conversation":["a","b","c"]})",
       "trailing characters"},
      {R"({"meta":)" + meta + R"(,"api_messages":[],"ui_messages":[],"rolling_summary":"","work_session":{"phase":"detour"}})",
       "unknown variant `detour`, expected one of `None`, `Active`, `Detour`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = record::from_text<ConversationSnapshot>(c.text);
    if (!c.error) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(read->work_session, WorkSessionState{});
      EXPECT_EQ(read->dev_context, DevContext{});
      EXPECT_EQ(record::to_text_compact(read->work_session),
                R"({"phase":"None","pin":null,"detour_started_at":null,"detour_turn_count":0,"active_workflow_dag":null,"pending_delegation_deliveries":[]})");
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_THAT(read.error().message, StartsWith(c.error));
    }
  }
  write_file(conversations_dir() / "only-meta.json", R"({"meta":)" + meta + "}");
  EXPECT_FALSE(load_conversation_snapshot("only-meta").has_value());
  EXPECT_FALSE(load_conversation_snapshot("never-saved").has_value());
}

TEST_F(ConversationSnapshotTest, IdsThatStepOutOfTheFolderTouchNothing) {
  zelt::testing::ScopedTempDir outside;
  write_file(conversations_dir() / ".." / "x.json", "{}");
  for (const char* id : {"", ".", "..", "index", "../x", "a/b", "a\\b", "c:d"}) {
    SCOPED_TRACE(id);
    ConversationSnapshot s = full_snapshot();
    s.meta.id = id;
    EXPECT_FALSE(save_conversation_snapshot(s).has_value());
    EXPECT_FALSE(load_conversation_snapshot(id).has_value());
    delete_conversation(id);
  }
  EXPECT_TRUE(std::filesystem::exists(conversations_dir() / ".." / "x.json"));
}

TEST_F(ConversationSnapshotTest, DeleteRemovesEveryTraceAndWarnsOnlyForAMissingSnapshot) {
  ConversationSnapshot s = full_snapshot();
  ASSERT_TRUE(save_conversation_snapshot(s).has_value());
  const auto ui = conversations_dir() / (s.meta.id + ".ui.jsonl");
  const auto delegation = zelt::base::data_path("ai/delegations") / (s.meta.id + ".json");
  write_file(ui, "{}\n");
  write_file(delegation, "{}");
  std::vector<std::string> removed_rows;
  ConversationStoreHooks hooks;
  hooks.remove_conversation_from_fts = [&](std::string_view id) { removed_rows.emplace_back(id); };
  install_conversation_store_hooks(hooks);
  delete_conversation(s.meta.id);
  EXPECT_FALSE(std::filesystem::exists(conversations_dir() / (s.meta.id + ".json")));
  EXPECT_FALSE(std::filesystem::exists(ui));
  EXPECT_FALSE(std::filesystem::exists(delegation));
  EXPECT_EQ(log_count("删除会话文件失败"), 0u);
  delete_conversation(s.meta.id);
  EXPECT_EQ(log_count("删除会话文件失败: "), 1u);
  EXPECT_EQ(removed_rows, (std::vector<std::string>{s.meta.id, s.meta.id}));
  install_conversation_store_hooks({});
}

// The enumerations of snapshots and of the turn journal against their stored words.
TEST(ConversationEnumerations, EachReadsExactlyItsStoredWordsInOrder) {
  zelt::testing::expect_enumeration_words<WorkSessionPhase>({"None", "Active", "Detour"});
  zelt::testing::expect_enumeration_words<DevPhase>({"Idle", "Exploring", "Implementing", "Fixing", "Testing", "Done"});
  zelt::testing::expect_enumeration_words<DecisionSource>({"user", "contract", "plan", "reviewer"});
  zelt::testing::expect_enumeration_words<JournalKind>({"turn_start", "model_reply", "tool_requested", "tool_approved",
                                                  "tool_rejected", "tool_result", "tool_error", "checkpoint", "plan_step",
                                                  "turn_end", "resume", "abort"});
  zelt::testing::expect_enumeration_words<JournalApproval>({"pending", "approved", "rejected", "policy_denied"});
}

}  // namespace
}  // namespace zelt::conversation
