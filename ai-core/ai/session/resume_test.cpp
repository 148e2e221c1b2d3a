#include "ai/session/resume.hpp"

#include <stdlib.h>
#include <time.h>

#include <chrono>

#include <gtest/gtest.h>

#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/conversation_testing.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/turn_journal.hpp"
#include "ai/tool_catalog/registry/tool_classes.hpp"

namespace zelt::session {
namespace {

using nlohmann::json;

// 2026-01-01 00:00:00 UTC.
constexpr std::int64_t kT0 = 1767225600;
base::WallTime at(std::int64_t secs) { return base::WallTime(std::chrono::seconds(secs)); }

class ResumeTest : public conversation::testing::ConversationStoreTest {
 protected:
  void SetUp() override {
    ConversationStoreTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override { tools::install_mcp_tool_classifier({}); }

  static Session session_in(std::string id = "conv-1") {
    Session s;
    s.conversation_id = std::move(id);
    return s;
  }
  // Starts a turn at `secs` and leaves it unfinished; gives its id.
  static std::string interrupted_turn(Session& s, std::int64_t secs) {
    ++s.journal_seq;
    journal_turn_start(s, at(secs));
    s.turn_active = false;  // the process "died": no end record
    return s.turn_id;
  }
  static std::size_t briefs(const Session& s) {
    std::size_t n = 0;
    for (const chat::ChatMessage& m : s.history())
      if (m.content_text() && m.content_text()->starts_with(kResumeBriefPrefix)) ++n;
    return n;
  }
};

TEST_F(ResumeTest, AnswersWithoutATurnToResume) {
  Session busy = session_in();
  interrupted_turn(busy, kT0);
  busy.turn_active = true;
  EXPECT_EQ(prepare_resume(busy, "last"), "当前回合仍在执行；请等它结束或先中止，再用 /resume。");
  EXPECT_TRUE(busy.history().empty());
  EXPECT_FALSE(busy.resume_record);

  Session none = session_in("");
  EXPECT_EQ(prepare_resume(none, "last"), "当前没有活动话题，无法恢复。");
  EXPECT_EQ(list_unfinished_turns_text(none), "当前没有活动话题。");

  Session empty = session_in("conv-2");
  EXPECT_EQ(list_unfinished_turns_text(empty), "当前话题没有未完成的回合。\n恢复入口：`/resume <turn_id>`；远程暂不支持。");
  EXPECT_EQ(prepare_resume(empty, "last"), "当前话题没有未完成的回合。");
  EXPECT_EQ(prepare_resume(empty, "j-x"), "当前话题没有未完成的回合。");
}

TEST_F(ResumeTest, TwelveUnfinishedTurnsListTenLines) {
  Session s = session_in();
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(interrupted_turn(s, kT0 + 60 * i));
  // The newest turn has a completed, a failed and an unanswered call, and a checkpoint.
  s.turn_active = true;
  journal_call_started(s, "c1", "write_file", json{{"path", "a"}});
  journal_tool_outcome(s, "c1", "write_file", json{{"path", "a"}}, "ok", "ok");
  journal_tool_outcome(s, "c2", "read_file", json{{"path", "b"}}, "missing", "error");
  journal_call_started(s, "c3", "run_shell_command", json{{"command", "make"}});
  auto cp = make_journal_entry(s, conversation::JournalKind::Checkpoint, at(kT0 + 60 * 11 + 120));
  cp.checkpoint_id = "cp-9";
  commit_journal_entry(cp);

  const std::string text = list_unfinished_turns_text(s);
  // The tool records carry the real clock's time, so the newest turn's last event is not checked.
  EXPECT_TRUE(text.starts_with("未完成回合（最新在前，共 12 个）：\n1. `" + ids[11] + "` · 2026-01-01 00:11–")) << text;
  EXPECT_NE(text.find(" · 6 条事件 · 工具 1 成功 / 1 失败 / 1 未回结果 · 检查点 cp-9\n2. `" + ids[10] +
                      "` · 2026-01-01 00:10–2026-01-01 00:10 · 1 条事件 · 工具 0 成功 / 0 失败 / 0 未回结果\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n10. `" + ids[2] + "`"), std::string::npos) << text;
  EXPECT_EQ(text.find(ids[1] + "`"), std::string::npos) << "the eleventh is not listed";
  EXPECT_TRUE(text.ends_with("…另有 2 个较早回合未列出。\n恢复：`/resume <turn_id>`（或 `/resume last`）。"
                             "只注入现状摘要，不自动续跑；远程暂不支持。"))
      << text;
}

TEST_F(ResumeTest, SelectorsFindTheTurn) {
  Session s = session_in();
  const std::string older = interrupted_turn(s, kT0);
  const std::string newer = interrupted_turn(s, kT0 + 60);
  Session done = s;
  ++done.journal_seq;
  journal_turn_start(done, at(kT0 + 120));
  journal_turn_end(done, std::string("ok"), false, at(kT0 + 130));
  const struct {
    std::string selector;
    std::string answer_start;
  } cases[] = {
      {"last", "⏪ 已准备恢复未完成回合 `" + newer + "`"},
      {"latest", "⏪ 已准备恢复未完成回合 `" + newer + "`"},
      {"最新", "⏪ 已准备恢复未完成回合 `" + newer + "`"},
      {"  " + older + " \n", "⏪ 已准备恢复未完成回合 `" + older + "`（1 条事件；工具 0 成功 / 0 失败 / 0 未回结果）。"},
      {done.turn_id, "回合 `" + done.turn_id + "` 已结束，无需恢复。"},
      {"j-nope", "未找到未完成回合 `j-nope`。\n\n未完成回合（最新在前，共 2 个）：\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    const std::string answer = prepare_resume(s, c.selector);
    EXPECT_TRUE(answer.starts_with(c.answer_start)) << answer;
  }
}

TEST_F(ResumeTest, ResumingTwiceLeavesOneBriefAndDropsTheInterruptedBatch) {
  Session s = session_in();
  s.mutable_history().push_back(chat::text_message("user", "写个文件"));
  const std::string id = interrupted_turn(s, kT0);
  s.turn_active = true;
  journal_tool_outcome(s, "c1", "write_file", json{{"path", "a"}}, "wrote a", "ok");
  journal_call_started(s, "c2", "write_file", json{{"path", "b"}}, conversation::JournalApproval::Approved);
  s.turn_active = false;
  s.pending_tool_calls.resize(2);
  s.decided_call_ids = {"c2"};
  s.stashed_batch.text = "batch";

  const std::string answer = prepare_resume(s, "last");
  EXPECT_EQ(answer, "⏪ 已准备恢复未完成回合 `" + id +
                        "`（3 条事件；工具 1 成功 / 0 失败 / 1 未回结果）。"
                        "\n现状摘要已注入下一轮上下文；**不会自动续跑** —— 发送下一条消息（如「继续」）再开始。");
  EXPECT_TRUE(s.pending_tool_calls.empty());
  EXPECT_TRUE(s.decided_call_ids.empty());
  EXPECT_TRUE(s.stashed_batch.text.empty());
  ASSERT_TRUE(s.resume_record);
  EXPECT_EQ(s.resume_record->turn_id, id);
  EXPECT_FALSE(s.resume_record->first_resumed_turn_id);

  s.mutable_history().push_back(chat::text_message("assistant", "ok"));
  prepare_resume(s, "last");
  EXPECT_EQ(briefs(s), 1u);
  ASSERT_EQ(s.history().size(), 3u);
  const std::string& brief = *s.history().back().content_text();
  EXPECT_TRUE(brief.starts_with("（系统 Resume 摘要：以下是一个被中断回合的权威账本记录，不是新的用户请求。")) << brief;
  EXPECT_NE(brief.find("\n回合 `" + id + "` · 开始 2026-01-01 00:00 · 最后事件 "), std::string::npos) << brief;
  EXPECT_NE(brief.find(" · 3 条事件 · 最后一轮 0\n"
                       "已完成工具（写/外部副作用不要重复；读类可重新核对）：\n- write_file `c1` · ok · wrote a\n"
                       "已请求但没有结果的工具（是否执行未知，先核对现状）：\n"
                       "- write_file `c2` · 已请求但无结果（是否执行未知）\n"
                       "没有可用检查点。\n继续时："),
            std::string::npos)
      << brief;
  EXPECT_EQ(log_count("[INFO ] [ai.journal] resume prepared turn " + id +
                      " (3 events, 1 completed, 1 unanswered, restored=false)"),
            1u);
}

TEST_F(ResumeTest, TheFirstResumedTurnAnswersRepeatedCallsFromTheJournal) {
  tools::install_mcp_tool_classifier(
      [](std::string_view, std::string_view tool) -> std::optional<bool> { return tool != "list"; });
  Session s = session_in();
  const json write_args = {{"path", "a.txt"}, {"content", "x"}};
  const json mcp_args = {{"server", "docs"}, {"tool", "list"}};
  const std::string id = interrupted_turn(s, kT0);
  s.turn_active = true;
  journal_tool_outcome(s, "c1", "write_file", write_args, "已写入\n1 字节", "ok");
  journal_tool_outcome(s, "c2", "mcp_call", mcp_args, "three docs", "ok");
  journal_tool_outcome(s, "c3", "run_shell_command", json{{"command", "touch b"}}, "", "ok");
  journal_tool_outcome(s, "c4", "read_file", json{{"path", "long"}}, std::string(200, 'z'), "ok");
  s.turn_active = false;
  prepare_resume(s, "last");
  EXPECT_FALSE(resumed_tool_result(s, "write_file", write_args)) << "no resumed turn runs yet";

  ++s.journal_seq;
  journal_turn_start(s, at(kT0 + 100));
  const std::string first = s.turn_id;
  const struct {
    const char* name;
    std::string tool;
    json args;
    std::optional<std::string> answer;
  } cases[] = {
      {"a repeated write", "write_file", write_args, "回合 `" + id + "` 已记录结果：已写入 1 字节"},
      {"other arguments", "write_file", json{{"path", "b.txt"}, {"content", "x"}}, std::nullopt},
      {"a read-only MCP call runs again", "mcp_call", mcp_args, std::nullopt},
      {"no summary", "run_terminal", json{{"command", "touch b"}}, "回合 `" + id + "` 的 idempotency key 已记录"},
      {"200 characters", "read_file", json{{"path", "long"}}, "回合 `" + id + "` 已记录结果：" + std::string(160, 'z') + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resumed_tool_result(s, c.tool, c.args), c.answer);
  }

  const std::string note = *resumed_tool_result(s, "write_file", write_args);
  record_skipped_replay(s, "c9", "write_file", write_args, note);
  const chat::ChatMessage& answered = s.history().back();
  EXPECT_EQ(answered.role, "tool");
  EXPECT_EQ(answered.tool_call_id, "c9");
  EXPECT_EQ(answered.name, "write_file");
  EXPECT_EQ(*answered.content_text(), "⚠️ 工具 `write_file` 在未完成回合中已经执行并有结果（" + note +
                                          "），本次**不重放**。\n请先核对现状；若确需再次执行，请让用户明确要求。");
  const auto journal = conversation::read_conversation_journal("conv-1");
  const conversation::JournalEntry& skipped = journal.back();
  EXPECT_EQ(skipped.turn_id, first);
  EXPECT_EQ(skipped.kind, conversation::JournalKind::ToolResult);
  EXPECT_EQ(skipped.status, "skipped");
  EXPECT_EQ(skipped.result_summary, note);

  journal_turn_end(s, std::string("done"), false, at(kT0 + 200));
  ++s.journal_seq;
  journal_turn_start(s, at(kT0 + 300));
  EXPECT_FALSE(resumed_tool_result(s, "write_file", write_args)) << "the second turn runs it";
}

// A paused batch's calls run when the user decides them, between turns, under the id of the turn
// that paused; the turn that continues the batch and is then cut off stands on them, so the
// resume counts them and the next turn is answered from them. Calls before the paused turn's end
// are that turn's own.
TEST_F(ResumeTest, TheDecidedCallsOfTheBatchATurnContinuedAreItsToo) {
  Session s = session_in();
  const json own_args = {{"path", "a.txt"}};
  const json decided_args = {{"path", "notes.txt"}, {"content", "milk"}};
  ++s.journal_seq;
  journal_turn_start(s, at(kT0));
  journal_tool_outcome(s, "c1", "read_file", own_args, "a", "ok");
  journal_turn_end(s, std::string(), false, at(kT0 + 1));
  journal_tool_outcome(s, "c2", "write_file", decided_args, "已写入 notes.txt", "ok");
  const std::string cut = interrupted_turn(s, kT0 + 2);

  const std::string answer = prepare_resume(s, "last");
  EXPECT_NE(answer.find("`" + cut + "`（1 条事件；工具 1 成功 / 0 失败 / 0 未回结果）"), std::string::npos) << answer;
  EXPECT_NE(s.history().back().content_text()->find("write_file"), std::string::npos) << "the brief names it";
  ++s.journal_seq;
  journal_turn_start(s, at(kT0 + 100));
  EXPECT_EQ(resumed_tool_result(s, "write_file", decided_args), "回合 `" + cut + "` 已记录结果：已写入 notes.txt");
  EXPECT_FALSE(resumed_tool_result(s, "read_file", own_args));
}

TEST_F(ResumeTest, CheckpointsOfTheTurnAreRestoredOthersOnlyNamed) {
  struct Services : SessionServices {
    std::vector<CheckpointRef> listed;
    Result<void> rollback;
    std::vector<std::string> rolled_back;
    Result<std::vector<CheckpointRef>> list_checkpoints(const Session&) override { return listed; }
    Result<void> rollback_to_checkpoint(Session&, std::string_view id) override {
      rolled_back.emplace_back(id);
      return rollback;
    }
  };
  const struct {
    const char* name;
    bool own;
    Result<void> rollback;
    std::string answer_part;
    std::string brief_part;
  } cases[] = {
      {"own checkpoint restored", true, {},
       "\n已恢复本回合检查点 `cp-own` 的对话/计划/契约（文件未回滚）。\n检查点 `cp-own`（before edit）已关联。",
       "检查点：`cp-own`（before edit）——已恢复该检查点的对话/计划/契约；文件未回滚。"},
      {"own checkpoint fails", true, std::unexpected(Error("disk")),
       "\n本回合检查点 `cp-own` 恢复失败：disk（保留当前对话）。\n检查点 `cp-own`（before edit）已关联。",
       "检查点：`cp-own`（before edit）属于本回合但恢复失败/未恢复；可用 `/checkpoint preview cp-own` 查看。"},
      {"only an older one", false, {}, "\n最近检查点 `cp-old`（older）属于更早回合，未自动恢复。",
       "最近检查点：`cp-old`（older）属于更早回合，未自动恢复。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(conversation::journal_dir());
    Session s = session_in();
    const std::string id = interrupted_turn(s, kT0);
    auto services = std::make_shared<Services>();
    services->rollback = c.rollback;
    services->listed = {{"cp-other", "conv-2", id, "elsewhere"}, {"cp-old", "conv-1", "j-earlier", "older"}};
    if (c.own) services->listed.insert(services->listed.begin() + 1, CheckpointRef{"cp-own", "conv-1", id, "before edit"});
    s.services = services;
    const std::string answer = prepare_resume(s, "last");
    EXPECT_NE(answer.find(c.answer_part), std::string::npos) << answer;
    EXPECT_NE(s.history().back().content_text()->find(c.brief_part), std::string::npos);
    EXPECT_EQ(services->rolled_back, c.own ? std::vector<std::string>{"cp-own"} : std::vector<std::string>{});
  }
}

TEST_F(ResumeTest, TheUnfinishedTurnIsNoticedOnce) {
  Session s = session_in();
  notice_unfinished_turn(s);
  EXPECT_TRUE(s.ui_messages().empty());
  interrupted_turn(s, kT0);
  ++s.journal_seq;
  const std::string newest = interrupted_turn(s, kT0 + 5);
  notice_unfinished_turn(s);
  notice_unfinished_turn(s);
  ASSERT_EQ(s.ui_messages().size(), 1u);
  EXPECT_EQ(s.ui_messages()[0].role, chat::UiRole::System);
  EXPECT_EQ(s.ui_messages()[0].text,
            "⏸ 发现未完成回合 `" + newest + "`（1 条事件）。发送 `/resume` 查看/恢复；不会自动续跑。");
  EXPECT_FALSE(s.ui_messages()[0].msg_id.empty());
}

TEST_F(ResumeTest, JournalCleanupListsThenRemovesOldClosedTurns) {
  EXPECT_EQ(journal_size_text(1023), "1023 B");
  EXPECT_EQ(journal_size_text(1536), "1.5 KB");
  EXPECT_EQ(journal_size_text(1048576), "1.0 MB");

  auto meta = conversation::new_conversation_meta("assistant", std::nullopt, "旧话题");
  meta.id = "conv-1";
  Session s = session_in();
  s.conversations = {meta};
  ++s.journal_seq;
  journal_turn_start(s, at(1000));  // long ago
  journal_turn_end(s, std::string("done"), false, at(1001));
  Session other = session_in("conv-2");
  interrupted_turn(other, 1000);  // unclosed: always kept

  const std::string dry = journal_cleanup_text(s, false);
  EXPECT_TRUE(dry.starts_with("journal 清理清单（dry-run，未删除；确认执行：`/journal cleanup confirm`）：\n• `conv-1`（旧话题）："
                              "可清理 2 条 / 1 turn，约 "))
      << dry;
  EXPECT_NE(dry.find("• `conv-2`（conv-2）：可清理 0 条 / 0 turn，约 0 B\n"), std::string::npos) << dry;
  EXPECT_NE(dry.find("\n合计 2 条 / 约 "), std::string::npos) << dry;
  EXPECT_EQ(conversation::read_conversation_journal("conv-1").size(), 2u) << "a dry run removes nothing";

  const std::string done = journal_cleanup_text(s, true);
  EXPECT_TRUE(done.starts_with("journal 清理完成（保留最近 200 个已闭合 turn / 30 天；未闭合 turn 保留）：\n• `conv-1`"))
      << done;
  EXPECT_EQ(done.find("conv-2"), std::string::npos) << "nothing removed there: left out";
  EXPECT_NE(done.find("\n合计删除 2 条 / 约 "), std::string::npos) << done;
  EXPECT_EQ(journal_cleanup_text(s, true),
            "journal 清理完成（保留最近 200 个已闭合 turn / 30 天；未闭合 turn 保留）：\n没有需要清理的已闭合 journal 事件。\n");
}

TEST_F(ResumeTest, ForkAndReadOnlyCallTexts) {
  Session none = session_in("");
  EXPECT_EQ(fork_conversation_text(none, ""), "fork 失败：当前没有活动话题，无法 fork。");
  Session s = session_in();
  s.mutable_history().push_back(chat::text_message("user", "hi"));
  const std::string answer = fork_conversation_text(s, "  ");
  EXPECT_NE(s.conversation_id, "conv-1") << "the session continues in the branch";
  EXPECT_EQ(answer, "已创建话题分支：`" + s.conversation_id +
                        "`。\n源话题未改动；分支复制了当前对话与已闭合的 journal turn，未复制 checkpoint 文件。");
  EXPECT_EQ(s.history().size(), 1u);

  tools::install_mcp_tool_classifier(
      [](std::string_view, std::string_view tool) -> std::optional<bool> { return tool != "list"; });
  const struct {
    const char* tool;
    json args;
    bool read_only;
  } cases[] = {
      {"mcp_call", json{{"server", "docs"}, {"tool", "list"}}, true},
      {"mcp_call", json{{"server", "docs"}, {"tool", "delete"}}, false},
      {"mcp_call", json{{"server", "docs"}}, false},
      {"read_file", json{{"path", "a"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(is_read_only_external_tool_call(c.tool, c.args), c.read_only);
  }
}

TEST(ResumedCallNote, TheRecordedResultOnOneLineOrTheIdempotencyKey) {
  const std::string exact(160, 'x');
  const std::string chinese = std::string(150, 'a') + "一二三四五六七八九十十一";
  const struct {
    const char* name;
    std::string recorded;
    std::string note;
  } cases[] = {
      {"line breaks become spaces", " ok\r\nwritten\n", "回合 `t1` 已记录结果：ok  written"},
      {"161 characters are cut to 160 and …", exact + "y", "回合 `t1` 已记录结果：" + exact + "…"},
      {"exactly 160 characters stay whole", exact, "回合 `t1` 已记录结果：" + exact},
      {"Chinese is cut by characters", chinese + "尾",
       "回合 `t1` 已记录结果：" + std::string(150, 'a') + "一二三四五六七八九十" + "…"},
      {"only line breaks and spaces", " \n\r\n  ", "回合 `t1` 的 idempotency key 已记录"},
      {"nothing recorded", "", "回合 `t1` 的 idempotency key 已记录"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resumed_call_note("t1", c.recorded), c.note);
  }
}

}  // namespace
}  // namespace zelt::session
