#include "ai/session/turn_tail.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation/conversation_testing.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/tasks/record_testing.hpp"

namespace zelt::session {
namespace {

using chat::ChatMessage;
using chat::UiMessage;
using chat::UiRole;
using tasks::testing::text_error;

UiMessage ui(std::string id, std::string text = "t") {
  UiMessage m;
  m.msg_id = std::move(id);
  m.role = UiRole::Assistant;
  m.text = std::move(text);
  return m;
}
ChatMessage api(std::string text) { return chat::text_message("user", std::move(text)); }

class TurnTailTest : public conversation::testing::ConversationStoreTest {
 protected:
  static Session session_in(std::string id = "conv-1") {
    Session s;
    s.conversation_id = std::move(id);
    return s;
  }
  static std::filesystem::path tail_file(std::string_view id = "conv-1") { return *turn_tail_path(id); }
  static std::vector<std::string> lines(std::string_view id = "conv-1") {
    std::vector<std::string> out;
    std::string text = read(tail_file(id));
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  static std::string k_of(const std::string& line) { return nlohmann::json::parse(line).at("k"); }
  static std::uint64_t seq_of(const std::string& line) { return nlohmann::json::parse(line).at("seq"); }
};

TEST_F(TurnTailTest, KindsAreToldApartByKWrittenFirst) {
  ChatMessage assistant = chat::text_message("assistant", "hi");
  const struct {
    const char* line;
    TailRecord record;
  } cases[] = {
      {R"({"k":"ui","seq":1,"m":{"msg_id":"m1","role":"Assistant","text":"你好","tokens":null,"cost_usd":null}})",
       tail_record::Ui{1, ui("m1", "你好")}},
      {R"({"k":"api","seq":2,"i":0,"m":{"role":"assistant","content":"hi"}})", tail_record::Api{2, 0, assistant}},
      {R"({"k":"reset","seq":3,"reason":"消息表被裁剪/压缩（下标不可信）"})",
       tail_record::Reset{3, std::string(kTailResetReason)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(turn_tail_line(c.record), c.line);
    auto back = record::from_text<TailRecord>(c.line);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, c.record);
  }
  auto later_k = record::from_text<TailRecord>(R"({"seq":4,"reason":"r","extra":[1],"k":"reset"})");
  ASSERT_TRUE(later_k) << later_k.error().message;
  EXPECT_EQ(*later_k, (TailRecord{tail_record::Reset{4, "r"}}));
}

TEST_F(TurnTailTest, RefusedLines) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {R"({"seq":1,"reason":"x"})", "missing field `k`"},
      {R"({"k":"reset","seq":1})", "missing field `reason`"},
      {R"({"k":"ui","m":{"role":"User","text":""}})", "missing field `seq`"},
      {R"({"k":"api","seq":1,"m":{"role":"user"}})", "missing field `i`"},
      {R"({"k":"note","seq":1})", "unknown variant `note`, expected one of `ui`, `api`, `reset`"},
      {R"({"k":"reset","seq":-1,"reason":"x"})", "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(text_error<TailRecord>(c.line), c.error);
  }
}

// The array form names the kind first; the errors of the kind's own fields carry no position,
// the errors of the kind step do.
TEST_F(TurnTailTest, ArrayFormAndWhereErrorsPoint) {
  auto reset = record::from_text<TailRecord>(R"(["reset",1,"x"])");
  ASSERT_TRUE(reset) << reset.error().message;
  EXPECT_EQ(*reset, (TailRecord{tail_record::Reset{1, "x"}}));
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {R"(["reset",1])", "invalid length 1, expected struct variant TailRecord::Reset with 2 elements"},
      {R"(["reset",1,"x",2])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"k":"api","seq":1,"i":-1,"m":{"role":"user"}})", "invalid value: integer `-1`, expected usize"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(text_error<TailRecord>(c.line), c.error);
  }
  EXPECT_EQ(record::from_text<TailRecord>(R"({"k":"reset","seq":"1","reason":"x"})").error().message,
            "invalid type: string \"1\", expected u64");
  EXPECT_EQ(record::from_text<TailRecord>(R"({"k":"note"})").error().message,
            "unknown variant `note`, expected one of `ui`, `api`, `reset` at line 1 column 11");
}

TEST_F(TurnTailTest, WritesNumberAPILinesBeforeUILines) {
  Session s = session_in();
  s.mutable_history() = {api("q"), chat::text_message("assistant", "a")};
  s.mutable_ui_messages() = {ui("m1")};
  write_turn_tail(s);
  const auto written = lines();
  ASSERT_EQ(written.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(seq_of(written[i]), i);
  EXPECT_EQ(k_of(written[0]), "api");
  EXPECT_EQ(nlohmann::json::parse(written[1]).at("i"), 1);
  EXPECT_EQ(k_of(written[2]), "ui");
  EXPECT_EQ(s.tail_next_seq, 3u);
  EXPECT_EQ(s.tail_api_written, 2u);
  EXPECT_EQ(s.tail_ui_written, 1u);
  EXPECT_EQ(log_count("尾巴 +3 条（api 2 / ui 1，conv-1）"), 1u) << log_text();

  write_turn_tail(s);
  EXPECT_EQ(lines().size(), 3u) << "nothing new, nothing written";
}

TEST_F(TurnTailTest, ATrimmedHistoryWritesOneResetAndThenResumesFromTheNewLength) {
  Session s = session_in();
  s.mutable_history() = {api("1"), api("2"), api("3")};
  write_turn_tail(s);
  s.mutable_history().erase(s.mutable_history().begin());  // compacted to 2
  s.mutable_history().push_back(api("4"));                 // 3 again, but positions moved
  s.mutable_history().erase(s.mutable_history().begin());  // 2 < 3
  s.mutable_ui_messages() = {ui("m1")};
  write_turn_tail(s);
  auto written = lines();
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(k_of(written[3]), "reset");
  EXPECT_EQ(nlohmann::json::parse(written[3]).at("reason"), kTailResetReason);
  EXPECT_EQ(k_of(written[4]), "ui");

  s.mutable_history().push_back(api("5"));
  write_turn_tail(s);
  written = lines();
  ASSERT_EQ(written.size(), 6u);
  EXPECT_EQ(k_of(written[5]), "api");
  EXPECT_EQ(nlohmann::json::parse(written[5]).at("i"), 2);
  EXPECT_EQ(seq_of(written[5]), 5u);
}

TEST_F(TurnTailTest, AShrunkUIListWritesNothingAndAFailingAppendKeepsTheCounters) {
  Session s = session_in();
  s.mutable_ui_messages() = {ui("m1"), ui("m2")};
  write_turn_tail(s);
  s.mutable_ui_messages().pop_back();
  write_turn_tail(s);
  EXPECT_EQ(lines().size(), 2u);
  EXPECT_EQ(s.tail_ui_written, 1u);

  Session blocked = session_in("conv-2");
  std::filesystem::create_directories(tail_file("conv-2"));  // a folder where the file goes
  blocked.mutable_history() = {api("q")};
  write_turn_tail(blocked);
  EXPECT_EQ(blocked.tail_api_written, 1u);
  EXPECT_EQ(blocked.tail_next_seq, 1u);
  EXPECT_EQ(log_count("[ai.turn_tail] 尾巴写入失败（不影响回合）: "), 1u) << log_text();

  Session none = session_in("");
  none.mutable_history() = {api("q")};
  write_turn_tail(none);
  EXPECT_EQ(none.tail_api_written, 0u) << "no conversation, nothing done";
}

TEST_F(TurnTailTest, ARefusedIdReadsAndWritesNothingWithOneWarning) {
  for (const char* id : {"../escape", "a/b", "index"}) {
    SCOPED_TRACE(id);
    const std::string refused = std::string("[WARN ] [ai.turn_tail] 非法 conversation_id，不读写尾巴: ") + id + "\n";
    EXPECT_FALSE(turn_tail_path(id));
    EXPECT_TRUE(read_turn_tail(id).empty());
    EXPECT_EQ(log_count(refused), 1u);
    Session s = session_in(id);
    s.mutable_history() = {api("q")};
    write_turn_tail(s);
    EXPECT_EQ(log_count(std::string("尾巴写入失败（不影响回合）: 非法 conversation_id: ") + id), 1u);
    EXPECT_FALSE(adopt_conversation(s, id));
    EXPECT_EQ(log_count(refused), 2u);
    compact_turn_tail(id, 5);
    delete_turn_tail(id);
  }
  EXPECT_FALSE(std::filesystem::exists(conversation::conversations_dir().parent_path() / "escape.tail.jsonl"));
}

TEST_F(TurnTailTest, ATornLineIsSkippedAndTheLinesAfterItAreStillRead) {
  const std::string good0 = turn_tail_line(tail_record::Ui{0, ui("m0")});
  const std::string good2 = turn_tail_line(tail_record::Api{2, 0, api("q")});
  write_file(tail_file(), good0 + "\r\n   \n" + "{\"k\":\"api\",\"seq\":1,\"i\":0,\"m\":{\"ro\n" + good2 + "\n" +
                              "{\"k\":\"ui\",\"seq\":3,\"m\":{\"msg");
  const auto records = read_turn_tail("conv-1");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(tail_seq(records[0]), 0u);
  EXPECT_EQ(tail_seq(records[1]), 2u) << "a record behind a torn line is not lost";
  EXPECT_EQ(log_count("[WARN ] [ai.turn_tail] 尾巴里有一行解析不了（多半是上次被杀时写了一半），已忽略其后的内容"), 1u)
      << "one warning per read";
  EXPECT_TRUE(read_turn_tail("conv-missing").empty());
}

TEST_F(TurnTailTest, CompactionDropsWhatTheSnapshotHolds) {
  std::string text;
  for (std::uint64_t seq : {8, 9, 10, 11}) text += turn_tail_line(tail_record::Reset{seq, "r"}) + "\n";
  write_file(tail_file(), text + "{\"k\":\"torn\n");
  compact_turn_tail("conv-1", 10);
  const auto kept = lines();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], turn_tail_line(tail_record::Reset{10, "r"})) << "kept lines as written";
  EXPECT_EQ(seq_of(kept[1]), 11u);
  EXPECT_EQ(log_count("尾巴已压实 5 → 2 条（conv-1）"), 1u) << log_text();

  compact_turn_tail("conv-1", 0);
  EXPECT_EQ(lines().size(), 2u) << "mark 0 compacts nothing";
  compact_turn_tail("conv-1", 12);
  EXPECT_FALSE(std::filesystem::exists(tail_file())) << "nothing survives: the file is deleted";
  compact_turn_tail("conv-1", 12);  // a missing file: nothing happens
}

TEST_F(TurnTailTest, AFileWhollyAtOrAboveTheMarkStaysByteForByte) {
  const std::string text = turn_tail_line(tail_record::Reset{10, "r"}) + "\r\n\n" +
                           turn_tail_line(tail_record::Reset{11, "r"}) + "\n";
  write_file(tail_file(), text);
  struct stat before {};
  ASSERT_EQ(::stat(tail_file().c_str(), &before), 0);
  compact_turn_tail("conv-1", 10);
  struct stat after {};
  ASSERT_EQ(::stat(tail_file().c_str(), &after), 0);
  EXPECT_EQ(read(tail_file()), text);
  EXPECT_EQ(before.st_ino, after.st_ino) << "not replaced";
  EXPECT_EQ(log_count("尾巴已压实"), 0u);
}

class AdoptConversationTest : public TurnTailTest {
 protected:
  static conversation::ConversationSnapshot snapshot(std::size_t api_messages, std::vector<UiMessage> ui_list = {}) {
    conversation::ConversationSnapshot snap;
    snap.meta = conversation::new_conversation_meta("assistant", std::nullopt, "t");
    snap.meta.id = "conv-1";
    snap.meta.turn_count = 4;
    snap.meta.team_id = "team-a";
    snap.org_id = "org-a";
    for (std::size_t i = 0; i < api_messages; ++i) snap.api_messages.push_back(api("m" + std::to_string(i)));
    snap.ui_messages = std::move(ui_list);
    snap.rolling_summary = "so far";
    return snap;
  }
  static void save(const conversation::ConversationSnapshot& snap) {
    auto ok = conversation::save_conversation_snapshot(snap);
    ASSERT_TRUE(ok) << ok.error().message;
  }
  static void tail(const std::vector<TailRecord>& records) {
    ASSERT_TRUE(append_turn_tail("conv-1", records).has_value());
  }
};

TEST_F(AdoptConversationTest, NoSnapshotGivesFalseAndChangesNothing) {
  Session s = session_in("conv-old");
  s.mutable_history() = {api("keep")};
  s.tail_next_seq = 9;
  tail({tail_record::Api{0, 0, api("x")}});
  EXPECT_FALSE(adopt_conversation(s, "conv-1"));
  EXPECT_EQ(s.conversation_id, "conv-old");
  EXPECT_EQ(s.history().size(), 1u);
  EXPECT_EQ(s.tail_next_seq, 9u);
}

TEST_F(AdoptConversationTest, InstallsTheSnapshotAndReplaysWhatItLacks) {
  auto snap = snapshot(2, {ui("m1")});
  tasks::ExecutionPlan plan;
  plan.steps.resize(3);
  plan.steps[0].status = tasks::step_status::InProgress{};
  plan.steps[1].status = tasks::step_status::Completed{};
  plan.steps[2].status = tasks::step_status::Failed{"boom"};
  snap.plan = plan;
  save(snap);
  tail({tail_record::Api{4, 2, api("m2")}, tail_record::Ui{5, ui("m1")}, tail_record::Ui{6, ui("m2")},
        tail_record::Api{7, 3, api("m3")}});
  Session s = session_in("conv-old");
  s.current_org = "org-old";
  s.plan_pending = true;
  ASSERT_TRUE(adopt_conversation(s, "conv-1"));
  EXPECT_EQ(s.conversation_id, "conv-1");
  EXPECT_EQ(s.conversation.rolling_summary, "so far");
  EXPECT_EQ(s.conversation.turn_count, 4u);
  EXPECT_EQ(s.org_id, "org-a");
  EXPECT_EQ(s.team_id, "team-a");
  EXPECT_FALSE(s.current_org);
  EXPECT_FALSE(s.plan_pending);
  EXPECT_TRUE(s.has_plan_record);
  ASSERT_TRUE(s.execution_plan);
  EXPECT_TRUE(std::holds_alternative<tasks::step_status::Pending>(s.execution_plan->steps[0].status));
  EXPECT_EQ(s.execution_plan->total, 3u);
  EXPECT_EQ(s.execution_plan->completed, 1u);
  EXPECT_EQ(s.execution_plan->failed, 1u);

  ASSERT_EQ(s.history().size(), 4u);
  EXPECT_EQ(*s.history()[3].content_text(), "m3");
  ASSERT_EQ(s.ui_messages().size(), 2u) << "a known UI id is not duplicated";
  EXPECT_EQ(s.ui_messages()[1].msg_id, "m2");
  EXPECT_EQ(s.tail_next_seq, 8u);
  EXPECT_EQ(s.tail_api_written, 4u);
  EXPECT_EQ(s.tail_ui_written, 2u);
  EXPECT_EQ(log_count("尾巴重放：ui +1 · api +2（conv-1）"), 1u) << log_text();

  write_turn_tail(s);
  EXPECT_EQ(lines().size(), 4u) << "replayed messages are not written again";
}

TEST_F(AdoptConversationTest, TheAPISideStopsAtAGapOrAnyReset) {
  const struct {
    const char* name;
    std::vector<TailRecord> records;
    const char* note;
  } cases[] = {
      {"records i 5, 6, 7 onto 6 messages",
       {tail_record::Api{0, 5, api("x")}, tail_record::Api{1, 6, api("y")}, tail_record::Ui{2, ui("n1")},
        tail_record::Api{3, 7, api("z")}},
       "尾巴重放：ui +1 · api +0（下标接不上 ⇒ api 侧提前停下）（conv-1）"},
      {"a reset after api records that would fit",
       {tail_record::Api{0, 6, api("x")}, tail_record::Ui{1, ui("n1")}, tail_record::Reset{2, "r"}},
       "尾巴重放：ui +1 · api +0（有 reset ⇒ api 侧不重放）（conv-1）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delete_turn_tail("conv-1");
    save(snapshot(6));
    tail(c.records);
    Session s = session_in("");
    ASSERT_TRUE(adopt_conversation(s, "conv-1"));
    EXPECT_EQ(s.history().size(), 6u);
    ASSERT_EQ(s.ui_messages().size(), 1u) << "every new UI message is still taken";
    EXPECT_EQ(s.ui_messages()[0].msg_id, "n1");
    EXPECT_EQ(log_count(c.note), 1u) << log_text();
  }
}

TEST_F(AdoptConversationTest, WithoutTailTheCountersStartAtTheSnapshot) {
  save(snapshot(3, {ui("m1")}));
  Session s = session_in("conv-old");
  s.tail_next_seq = 40;
  ASSERT_TRUE(adopt_conversation(s, "conv-1"));
  EXPECT_EQ(s.tail_next_seq, 0u);
  EXPECT_EQ(s.tail_api_written, 3u);
  EXPECT_EQ(s.tail_ui_written, 1u);
}

TEST_F(AdoptConversationTest, PendingUIMessagesAreAddedButNotWrittenToTheTail) {
  struct Services : SessionServices {
    std::vector<UiMessage> pending_ui_messages(const Session&, std::string_view id) override {
      EXPECT_EQ(id, "conv-1");
      return {ui("m1"), ui("p1")};
    }
  };
  save(snapshot(1, {ui("m1")}));
  Session s = session_in("");
  s.services = std::make_shared<Services>();
  ASSERT_TRUE(adopt_conversation(s, "conv-1"));
  ASSERT_EQ(s.ui_messages().size(), 2u);
  EXPECT_EQ(s.ui_messages()[1].msg_id, "p1");
  EXPECT_EQ(s.tail_ui_written, 2u);
  EXPECT_EQ(log_count("[ai.ui_journal] replayed 1 UI journal messages (conv-1)"), 1u) << log_text();
}

TEST_F(AdoptConversationTest, TheBuiltInServicesAskTheInstalledJournalReader) {
  save(snapshot(1, {ui("m1")}));
  std::vector<std::string> asked;
  install_ui_journal_reader([&asked](std::string_view id) {
    asked.emplace_back(id);
    return std::vector<UiMessage>{ui("m1"), ui("j1")};
  });
  Session s = session_in("");
  const bool adopted = adopt_conversation(s, "conv-1");
  install_ui_journal_reader({});
  ASSERT_TRUE(adopted);
  EXPECT_EQ(asked, std::vector<std::string>{"conv-1"});
  ASSERT_EQ(s.ui_messages().size(), 2u);
  EXPECT_EQ(s.ui_messages()[1].msg_id, "j1");
  // Without a reader nothing is replayed.
  Session again = session_in("");
  ASSERT_TRUE(adopt_conversation(again, "conv-1"));
  EXPECT_EQ(again.ui_messages().size(), 1u);
}

TEST_F(AdoptConversationTest, TheSnapshotsKnownAgentBecomesTheSessionsWithItsRolesPermissions) {
  auto snap = snapshot(1);
  snap.meta.agent_id = "editor";
  save(snap);
  Session s = session_in("");
  s.agent_id = "assistant";
  s.config.permissions.system.shell = false;
  s.config.permissions.project.write = true;
  ASSERT_TRUE(adopt_conversation(s, "conv-1"));
  EXPECT_EQ(s.agent_id, "editor");
  EXPECT_FALSE(s.config.permissions.project.write) << "the editor's preset";

  // An agent no profile knows leaves the session's agent and permissions alone.
  snap.meta.agent_id = "nobody";
  save(snap);
  Session other = session_in("");
  other.agent_id = "assistant";
  other.config.permissions.project.write = false;
  ASSERT_TRUE(adopt_conversation(other, "conv-1"));
  EXPECT_EQ(other.agent_id, "assistant");
  EXPECT_FALSE(other.config.permissions.project.write);
}

TEST_F(AdoptConversationTest, AnAdoptedHistoryIsSanitised) {
  auto snap = snapshot(1);
  ChatMessage orphan = chat::text_message("tool", "out");
  orphan.tool_call_id = "c1";
  snap.api_messages.push_back(orphan);
  save(snap);
  Session s = session_in("");
  ASSERT_TRUE(adopt_conversation(s, "conv-1"));
  ASSERT_EQ(s.history().size(), 3u);
  EXPECT_TRUE(s.history()[1].has_tool_calls()) << "the orphan result got a caller";
}

}  // namespace
}  // namespace zelt::session
