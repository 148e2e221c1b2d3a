#include "ai/session/conversation_switch.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/snapshot_save_queue.hpp"
#include "ai/conversation/turn_journal.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_testing.hpp"
#include "base/paths.hpp"

namespace zelt::session {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The built-in services, with a scheduled-task name the test may set.
class SwitchServices : public SessionServices {
 public:
  std::optional<std::string> task_name;
  int batches_finished = 0;
  std::optional<std::string> scheduled_task_name(const Session&) override { return task_name; }
  void finish_tool_batch(Session&) override { ++batches_finished; }
};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

class ConversationSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(conversation::conversations_dir(), ec);
    std::filesystem::remove_all(conversation::journal_dir(), ec);
    project_ = std::filesystem::temp_directory_path() / ("zelt-switch-" + std::to_string(::getpid()));
    std::filesystem::remove_all(project_, ec);
    std::filesystem::create_directories(project_);
    services_ = std::make_shared<SwitchServices>();
    session_ = testing::session_with(services_);
    log::ensure_log_initialized();
    log_start_ = log::testing::read_file(log::current_log_path()).size();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(project_, ec);
  }
  std::string log_text() const { return log::testing::read_file(log::current_log_path()).substr(log_start_); }
  // Stores a topic of the session's agent with one exchange and lists it in the index.
  std::string store(std::string title, std::int64_t updated, std::uint64_t turns = 1, std::string reply = "好的") {
    conversation::ConversationSnapshot s;
    s.meta = conversation::new_conversation_meta(session_.agent_id, std::nullopt, title, updated);
    s.meta.turn_count = turns;
    if (turns > 0) {
      s.api_messages = {chat::text_message("user", "问 " + title), chat::text_message("assistant", reply)};
      chat::UiMessage ui;
      ui.text = "问 " + title;
      s.ui_messages = {ui};
    }
    EXPECT_TRUE(conversation::save_conversation_snapshot(s).has_value());
    conversation::merge_save({s.meta});
    return s.meta.id;
  }
  // Makes the session stand in a topic with content (one turn), listed in memory only.
  void enter_topic_with_content(std::string title, std::string root = "") {
    start_new_conversation(session_, title);
    session_.conversations.back().project_root = root;
    session_.mutable_history().push_back(chat::text_message("user", "做一件事"));
    session_.mutable_history().push_back(chat::text_message("assistant", "已完成这件事"));
    session_.conversation.turn_count = 1;
  }
  std::size_t stored_index_size() const { return conversation::load_conversation_index().size(); }

  std::filesystem::path project_;
  std::shared_ptr<SwitchServices> services_;
  Session session_;
  std::size_t log_start_ = 0;
};

TEST_F(ConversationSwitchTest, TopicIdsAreCheckedBeforeAnythingIsOpened) {
  struct Case {
    std::string id;
    bool valid;
  };
  const Case cases[] = {{std::string(129, 'a'), false}, {"", false},  {"a.b", false},
                        {"a b", false},                 {"../x", false}, {std::string(128, 'b'), true},
                        {"Az09-_", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto opened = open_conversation_by_id(session_, c.id, std::nullopt);
    EXPECT_EQ(opened.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(session_.conversation_id, c.id);
    } else {
      EXPECT_EQ(opened.error().message, fmt::format("非法话题 id「{}」（仅允许字母/数字/-/_，长度 1–128）", c.id));
    }
    // The service a client's command reaches refuses the same ids.
    EXPECT_EQ(services_->start_conversation_with_id(session_, c.id, std::nullopt).has_value(), c.valid);
  }
}

TEST_F(ConversationSwitchTest, AnUnknownIdBecomesThatTopicTitledByTheScheduledTask) {
  services_->task_name = "日报";
  ASSERT_TRUE(open_conversation_by_id(session_, "daily-1", std::string("标题")).has_value());
  EXPECT_EQ(session_.conversation_id, "daily-1");
  ASSERT_EQ(session_.conversations.size(), 1u);
  EXPECT_EQ(session_.conversations[0].title, "[定时任务] 日报");
  const auto stored = conversation::load_conversation_snapshot("daily-1");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->meta.title, "[定时任务] 日报");
  EXPECT_EQ(conversation::load_conversation_index().front().id, "daily-1");
}

TEST_F(ConversationSwitchTest, SwitchingToTheCurrentTopicSavesNothing) {
  session_.conversation_id = "here";
  session_.conversation.turn_count = 3;
  ASSERT_TRUE(switch_conversation(session_, "here", true).has_value());
  EXPECT_EQ(services_->batches_finished, 0);
  EXPECT_EQ(stored_index_size(), 0u);
  EXPECT_FALSE(conversation::load_conversation_snapshot("here").has_value());
}

TEST_F(ConversationSwitchTest, ATargetNeitherStoredNorListedPutsEverythingBack) {
  enter_topic_with_content("当前");
  const std::string current = session_.conversation_id;
  session_.org_id = "org-1";
  conversation::DelegationRecord record;
  record.agent_id = "ops";
  session_.delegations = {record};
  session_.conversation.rolling_summary = "摘要";
  const auto api = session_.conversation.api_messages;

  auto switched = switch_conversation(session_, "nowhere", true);
  ASSERT_FALSE(switched.has_value());
  EXPECT_EQ(switched.error().message, "加载话题 nowhere 失败，已回退到当前话题");
  EXPECT_EQ(session_.conversation_id, current);
  EXPECT_EQ(session_.conversation.api_messages, api);
  EXPECT_EQ(session_.conversation.rolling_summary, "摘要");
  EXPECT_EQ(session_.conversation.turn_count, 1u);
  EXPECT_EQ(session_.org_id, "org-1");
  EXPECT_EQ(session_.delegations.size(), 1u);
}

TEST_F(ConversationSwitchTest, AListedTopicWithoutSnapshotOpensEmpty) {
  conversation::ConversationMeta listed = conversation::new_conversation_meta(session_.agent_id, std::nullopt, "旧");
  listed.id = "listed-only";
  session_.conversations.push_back(listed);
  enter_topic_with_content("当前");
  session_.org_id = "org";
  ASSERT_TRUE(switch_conversation(session_, "listed-only", true).has_value());
  EXPECT_EQ(session_.conversation_id, "listed-only");
  EXPECT_TRUE(session_.history().empty());
  EXPECT_FALSE(session_.org_id.has_value());
}

TEST_F(ConversationSwitchTest, SavedTopicsComeBackAfterSwitchingAwayAndBack) {
  enter_topic_with_content("第一");
  const std::string first = session_.conversation_id;
  session_.delegations.clear();
  for (int i = 1; i <= 250; ++i) {
    conversation::DelegationRecord record;
    record.rounds = static_cast<std::uint64_t>(i);
    session_.delegations.push_back(record);
  }
  persist_conversation(session_);
  ASSERT_TRUE(conversation::flush_snapshot_saves(std::chrono::seconds(5)));
  auto saved = conversation::load_conversation_snapshot(first);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->api_messages.size(), 2u);
  ASSERT_EQ(saved->delegations.size(), 200u);
  EXPECT_EQ(saved->delegations.front().rounds, 51u);
  EXPECT_EQ(saved->delegations.back().rounds, 250u);
  ASSERT_EQ(stored_index_size(), 1u);
  EXPECT_EQ(conversation::load_conversation_index()[0].turn_count, 1u);

  const std::string second = store("第二", 5);
  ASSERT_TRUE(switch_conversation(session_, second, true).has_value());
  EXPECT_EQ(session_.conversation_id, second);
  EXPECT_EQ(session_.history().size(), 2u);
  EXPECT_TRUE(session_.delegations.empty());
  ASSERT_TRUE(switch_conversation(session_, first, true).has_value());
  ASSERT_EQ(session_.history().size(), 2u);
  EXPECT_EQ(*session_.history()[1].content_text(), "已完成这件事");
  EXPECT_EQ(session_.delegations.size(), 200u);
}

// The built-in services: a switch drops a resume prepared in the topic left and notices the
// unfinished turn of the topic opened, once.
TEST_F(ConversationSwitchTest, TheOpenedTopicsUnfinishedTurnIsNoticedAndAPreparedResumeDropped) {
  enter_topic_with_content("第一");
  const std::string first = session_.conversation_id;
  session_.resume_record = ResumeRecord{first, "t-1", std::nullopt, {}};
  const std::string second = store("第二", 5);
  conversation::JournalEntry start;
  start.conversation_id = second;
  start.turn_id = "t-9";
  start.kind = conversation::JournalKind::TurnStart;
  ASSERT_TRUE(conversation::append_turn_journal(start).has_value());

  ASSERT_TRUE(switch_conversation(session_, second, true).has_value());
  EXPECT_FALSE(session_.resume_record);
  const std::string notice = "⏸ 发现未完成回合 `t-9`（1 条事件）。发送 `/resume` 查看/恢复；不会自动续跑。";
  const auto noticed = [&] {
    return std::count_if(session_.ui_messages().begin(), session_.ui_messages().end(),
                         [&](const chat::UiMessage& m) { return m.text == notice; });
  };
  EXPECT_EQ(noticed(), 1);
  ASSERT_TRUE(switch_conversation(session_, first, true).has_value());
  ASSERT_TRUE(conversation::flush_snapshot_saves(std::chrono::seconds(5)));
  ASSERT_TRUE(switch_conversation(session_, second, true).has_value());
  EXPECT_EQ(noticed(), 1) << "a topic that shows the turn already is not told again";
}

TEST_F(ConversationSwitchTest, ANewTopicAfterAnEmptyOneGetsNoHandOver) {
  session_.config.project_root = project_.string();
  start_new_conversation(session_, std::string("空"));
  const std::string empty = session_.conversation_id;
  start_new_conversation(session_, std::nullopt);
  EXPECT_NE(session_.conversation_id, empty);
  EXPECT_TRUE(session_.history().empty());
  EXPECT_FALSE(session_.conversation.parent_conversation.has_value());
  EXPECT_FALSE(std::filesystem::exists(project_ / ".zelt-agent" / "active_task.md"));
  // The empty topic was saved once, empty, when it began; never with a turn count.
  for (const auto& m : conversation::load_conversation_index())
    if (m.id == empty || m.id == session_.conversation_id) {
      EXPECT_EQ(m.turn_count, 0u);
    }
}

TEST_F(ConversationSwitchTest, TheHandOverNoteAndTaskAnchorFollowATopicWithContent) {
  session_.config.project_root = project_.string();
  enter_topic_with_content("旧任务", project_.string());
  const std::string old_id = session_.conversation_id;
  session_.conversation.rolling_summary = std::string(700, 'x');
  start_new_conversation(session_, std::string("新任务"));

  ASSERT_EQ(session_.history().size(), 1u);
  const std::string note = *session_.history()[0].content_text();
  EXPECT_EQ(session_.history()[0].role, "user");
  EXPECT_THAT(note, HasSubstr(fmt::format("📋 从上一话题「旧任务」续接（用户切换话题）。上一话题 id={}", old_id)));
  EXPECT_THAT(note, HasSubstr("- 任务概要（滚动摘要）：" + std::string(600, 'x') + "\n"));
  EXPECT_THAT(note, Not(HasSubstr(std::string(601, 'x'))));
  EXPECT_THAT(note, HasSubstr("- ⚠️ 以上是上一话题的**历史上下文**"));
  ASSERT_TRUE(session_.conversation.parent_conversation.has_value());
  EXPECT_EQ(session_.conversation.parent_conversation->first, old_id);
  EXPECT_EQ(session_.conversation.parent_conversation->second, "旧任务");

  const std::string anchor = read_text(project_ / ".zelt-agent" / "active_task.md");
  EXPECT_TRUE(anchor.starts_with(
      fmt::format("<!-- zelt-agent:active-task v1 conversation={} created_at=", session_.conversation_id)));
  EXPECT_THAT(anchor, HasSubstr("切换话题时写入；一次性，注入后删除）\n\n话题「旧任务」（id=" + old_id + "）\n\n📋"));
  EXPECT_TRUE(anchor.ends_with(note + "\n"));
  // The old topic was saved with its turn.
  ASSERT_TRUE(conversation::flush_snapshot_saves(std::chrono::seconds(5)));
  const auto old_saved = conversation::load_conversation_snapshot(old_id);
  ASSERT_TRUE(old_saved.has_value());
  EXPECT_EQ(old_saved->meta.turn_count, 1u);
}

TEST_F(ConversationSwitchTest, HandOverEdgeCases) {
  {
    SCOPED_TRACE("another project: the cross-project line, no note");
    session_.config.project_root = project_.string();
    enter_topic_with_content("别处", "/elsewhere");
    start_new_conversation(session_, std::nullopt);
    EXPECT_TRUE(session_.history().empty());
    EXPECT_THAT(log_text(), HasSubstr(fmt::format("跳过跨项目话题续接：旧 project=\"/elsewhere\" 当前 project=\"{}\"",
                                                  project_.string())));
  }
  {
    SCOPED_TRACE("not listed, blank summary, vanished root: the note without summary, no anchor");
    enter_topic_with_content("x");
    const std::string old_id = session_.conversation_id;
    session_.conversations.clear();
    session_.conversation.rolling_summary = "   ";
    session_.config.project_root = (project_ / "gone").string();
    start_new_conversation(session_, std::nullopt);
    ASSERT_EQ(session_.history().size(), 1u);
    const std::string note = *session_.history()[0].content_text();
    EXPECT_THAT(note, HasSubstr("从上一话题「" + old_id + "」续接"));
    EXPECT_THAT(note, Not(HasSubstr("任务概要")));
    EXPECT_FALSE(std::filesystem::exists(project_ / "gone"));
  }
}

TEST_F(ConversationSwitchTest, CompletionReportsTellHowTheSubTopicEnded) {
  struct Case {
    std::optional<std::string> reply;
    std::string finish;
    std::string expected;
  };
  const std::string long_reply(400, 'y');
  const Case cases[] = {
      {std::nullopt, "", "⚠️ 子话题「子」未完成或结果未知（id=c1）：没有收到助手回复（可能中断）"},
      {"✓ 完成", "", "⚠️ 子话题「子」未完成或结果未知（id=c1）：最后一轮没有实质回复（可能中断）"},
      {"  ", "", "⚠️ 子话题「子」未完成或结果未知（id=c1）：最后一轮没有实质回复（可能中断）"},
      {"⚠ 工具轮次已达上限（20），已自动截断", "",
       "⚠️ 子话题「子」未完成或结果未知（id=c1）：最后一轮被工具轮次上限截断，结果可能不完整"},
      {"写了一半", "length", "⚠️ 子话题「子」未完成或结果未知（id=c1）：最后一轮被输出长度上限截断，可能没写完"},
      {" 做完了 ", "stop", "✅ 子话题「子」已完成（id=c1）：做完了"},
      {long_reply, "stop", "✅ 子话题「子」已完成（id=c1）：" + std::string(300, 'y')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.value_or("<none>"));
    ConversationBuffers child = new_conversation_buffers();
    History history{chat::text_message("user", "q")};
    if (c.reply) history.push_back(chat::text_message("assistant", *c.reply));
    child.api_messages = std::make_shared<History>(history);
    child.last_finish_reason = c.finish;
    EXPECT_EQ(completion_report(child, "c1", "子"), c.expected);
  }
}

TEST_F(ConversationSwitchTest, ASubTopicReportsToItsParentOnce) {
  const std::string parent = store("父", 10);
  session_.conversation_id = "child-1";
  session_.conversation.turn_count = 1;
  session_.conversation.parent_conversation = ParentConversation{parent, "父"};
  session_.mutable_history().push_back(chat::text_message("assistant", "结果在此"));

  report_to_parent_conversation(session_);
  EXPECT_TRUE(session_.conversation.reported_to_parent);
  auto stored = conversation::load_conversation_snapshot(parent);
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->ui_messages.size(), 2u);
  EXPECT_EQ(stored->ui_messages[1].role, chat::UiRole::System);
  EXPECT_EQ(stored->ui_messages[1].text, "✅ 子话题「child-1」已完成（id=child-1）：结果在此");
  EXPECT_THAT(log_text(), HasSubstr(fmt::format("完成结果回投父话题 {}（子话题 child-1）", parent)));

  // A parent that already shows the marker gets nothing more; the flag is set.
  session_.conversation.reported_to_parent = false;
  report_to_parent_conversation(session_);
  EXPECT_TRUE(session_.conversation.reported_to_parent);
  EXPECT_EQ(conversation::load_conversation_snapshot(parent)->ui_messages.size(), 2u);

  // A missing parent: logged, the flag stays clear for a later attempt.
  session_.conversation.reported_to_parent = false;
  session_.conversation.parent_conversation = ParentConversation{"gone-parent", "x"};
  report_to_parent_conversation(session_);
  EXPECT_FALSE(session_.conversation.reported_to_parent);
  EXPECT_THAT(log_text(), HasSubstr("向父话题回投失败: 父话题 gone-parent 不存在或无法读取"));
}

TEST_F(ConversationSwitchTest, StartupChoiceOnAnEmptyIndexStartsATopic) {
  choose_startup_conversation(session_);
  EXPECT_FALSE(session_.conversation_id.empty());
  ASSERT_EQ(session_.conversations.size(), 1u);
  EXPECT_EQ(session_.conversations[0].title, "新对话");
  EXPECT_THAT(log_text(), HasSubstr("切换会话：root=None agent=assistant 选中=None 载入=false 当前 ui_messages=0"));
}

TEST_F(ConversationSwitchTest, StartupChoiceLoadsTheNewestUntitledTopicWhenNothingHasContent) {
  const std::string older = store("新对话", 10, 0);
  const std::string newer = store("新对话", 20, 0);
  (void)older;
  // Two untitled empty entries of one agent and project collapse to the newest in the index.
  session_.conversations = conversation::load_conversation_index();
  session_.conversation_id = "missing";
  choose_startup_conversation(session_);
  EXPECT_EQ(session_.conversation_id, newer);
  EXPECT_THAT(log_text(), HasSubstr("当前会话 missing 不在索引里（面板为空）⇒ 优先载入有内容的话题"));
  EXPECT_THAT(log_text(), HasSubstr(fmt::format("选中=Some(\"{}\") 载入=true", newer)));
}

TEST_F(ConversationSwitchTest, StartupChoicePrefersTopicsWithContentWhenTheCurrentOneIsMissing) {
  const std::string with_content = store("有内容", 10);
  const std::string untitled = store("新对话", 20, 0);
  (void)untitled;
  session_.conversations = conversation::load_conversation_index();
  choose_startup_conversation(session_);
  EXPECT_EQ(session_.conversation_id, with_content);
  EXPECT_EQ(session_.history().size(), 2u);
}


TEST_F(ConversationSwitchTest, TheActorsSwitchCommandReachesTheStoredTopics) {
  enter_topic_with_content("第一");
  const std::string first = session_.conversation_id;
  const std::string second = store("第二", 5);
  Session built_in = testing::session_with(nullptr);
  built_in.conversation_id = first;
  built_in.conversation = session_.conversation;
  built_in.conversations = session_.conversations;
  auto run = testing::run_driver(std::move(built_in),
                                 testing::commands_of(SwitchConversation{second, std::nullopt},
                                                      SwitchConversation{first, std::nullopt},
                                                      SwitchConversation{"fresh-id", std::string("新的问题")}));
  ASSERT_TRUE(run.session.has_value());
  ASSERT_TRUE(conversation::flush_snapshot_saves(std::chrono::seconds(5)));
  // Away to the second topic and back to the first: the first came back from its snapshot.
  const auto first_saved = conversation::load_conversation_snapshot(first);
  ASSERT_TRUE(first_saved.has_value());
  ASSERT_EQ(first_saved->api_messages.size(), 2u);
  // The unknown id became a topic under exactly that id, titled from the message.
  EXPECT_EQ(run.session->conversation_id, "fresh-id");
  const auto fresh = conversation::load_conversation_snapshot("fresh-id");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->meta.title, "新的问题");
  // The first topic had content: the new one carries the hand-over from it.
  ASSERT_EQ(run.session->history().size(), 1u);
  EXPECT_THAT(*run.session->history()[0].content_text(), HasSubstr("从上一话题「第一」续接"));
}

}  // namespace
}  // namespace zelt::session
