#include "ai/session/tool_exec/call_repetition.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/tool_exec/result_processing.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::session {
namespace {

// The built-in signatures, the journal's outcome lines, and a resumed turn that finished
// `resumed_calls`.
class SignatureServices : public SessionServices {
 public:
  std::vector<std::string> journal;
  std::map<std::string, std::string> resumed_calls;  // signature -> recorded result
  std::optional<std::string> find_resumed_call_result(Session&, std::string_view name,
                                                      const nlohmann::json& args) override {
    const auto it = resumed_calls.find(tool_call_signature(name, args));
    if (it == resumed_calls.end()) return std::nullopt;
    return it->second;
  }
  chat::ChatMessage replay_resumed_call(Session& session, std::string_view id, std::string_view name,
                                        const nlohmann::json&, std::string_view result) override {
    journal.push_back(std::string(name) + " replayed " + std::string(result));
    chat::ToolCall call;
    call.id = std::string(id);
    call.function.name = std::string(name);
    session.mutable_history().push_back(tool_message(call, std::string(result)));
    return session.history().back();
  }
  void journal_tool_outcome(Session&, std::string_view, std::string_view name, const nlohmann::json&,
                            std::string_view text, std::string_view status) override {
    journal.push_back(std::string(name) + " " + std::string(status) + " " + std::string(text));
  }
};

struct Call {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  bool writes_successfully = false;  // a sequential call that completes without failure
};

class CallRepetitionTest : public ::testing::Test {
 protected:
  CallRepetitionTest() { session_.services = services_; }

  // One reply's batch as the executor runs it; the refusal reasons in reply order ("" when the
  // call ran).
  std::vector<std::string> reply(const std::vector<Call>& calls) {
    std::vector<chat::ToolCall> tool_calls;
    std::vector<std::string> signatures;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      chat::ToolCall c;
      c.id = "call_" + std::to_string(i);
      c.function.name = calls[i].name;
      c.function.arguments = calls[i].args.dump();
      tool_calls.push_back(c);
      signatures.push_back(services_->tool_call_signature(calls[i].name, calls[i].args));
    }
    detect_repeated_batch(session_, tool_calls, signatures);
    BatchFilterScope scope;
    std::vector<std::string> outcome;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      PreparedToolCall p{tool_calls[i], signatures[i], calls[i].args, false, i};
      const auto refusal = filter_batch_call(session_, scope, p);
      outcome.push_back(refusal ? *refusal->content_text() : "");
      if (!refusal) kept.push_back(i);
    }
    for (const auto i : kept) record_call_signature(session_, calls[i].name, calls[i].args, signatures[i]);
    for (const auto i : kept)
      if (calls[i].writes_successfully) forget_reads_after_write(session_);
    return outcome;
  }

  static std::string refusal(std::string_view tool, std::string_view reason) {
    return fmt::format("⚠️ 工具 `{}` {}，**本次未执行**（不是已完成）。\n                 若上一次调用是**失败**、或它的结果不可用："
                       "请**改变参数**或换用别的工具重试；\n                 若上一次确实成功且结果已在上下文里：直接基于它继续，不要重复同一操作。",
                       tool, reason);
  }

  std::shared_ptr<SignatureServices> services_ = std::make_shared<SignatureServices>();
  Session session_;
};

TEST_F(CallRepetitionTest, RepeatedCallsAreRefused) {
  const Call read{"read_file", {{"path", "a.txt"}}};
  const Call list{"list_directory", {{"path", "."}}};
  const Call write{"write_file", {{"path", "a.txt"}, {"content", "x"}}, true};
  const Call poll{"check_bg_shell", {{"task_id", "bg_1"}}};
  const std::string same_batch = refusal("read_file", "本批次内已调用相同工具");
  const struct {
    const char* name;
    std::vector<std::vector<Call>> replies;
    std::vector<std::string> last_outcome;
  } cases[] = {
      {"twice in one reply", {{read, read}}, {"", same_batch}},
      {"the same read in two replies", {{read}, {read}}, {refusal("read_file", "已用相同参数执行 1 次")}},
      {"list_directory three times", {{list}, {list}, {list}}, {""}},
      {"list_directory a fourth time", {{list}, {list}, {list}, {list}}, {refusal("list_directory", "已用相同参数执行 3 次")}},
      {"a write between two reads", {{read}, {write}, {read}}, {""}},
      {"polled four times", {{poll}, {poll}, {poll}, {poll}}, {""}},
      {"polled a fifth time",
       {{poll}, {poll}, {poll}, {poll}, {poll}},
       {refusal("check_bg_shell", "已轮询 4 次仍无新进展；请勿空转等待，可先做其他工作或告知用户后台任务仍在运行")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_ = Session();
    session_.services = services_;
    std::vector<std::string> outcome;
    for (const auto& r : c.replies) outcome = reply(r);
    EXPECT_EQ(outcome, c.last_outcome);
  }
}

TEST(ToolCallSignature, NameColonAndArgumentsWhateverTheirOrder) {
  EXPECT_EQ(tool_call_signature("read_file", nlohmann::json::parse(R"({"path":"a","offset":1})")),
            tool_call_signature("read_file", nlohmann::json::parse(R"({"offset":1,"path":"a"})")));
  EXPECT_EQ(tool_call_signature("read_file", {{"path", "a"}}), "read_file:{\"path\":\"a\"}");
  EXPECT_EQ(tool_call_signature("get_diagnostics", nullptr), "get_diagnostics:null");
  EXPECT_NE(tool_call_signature("read_file", {{"path", "a"}}), tool_call_signature("read_file", {{"path", "b"}}));
  // The session's built-in service gives the same texts, so repeated calls are refused.
  SessionServices built_in;
  EXPECT_EQ(built_in.tool_call_signature("search", {{"query", "x"}}), "search:{\"query\":\"x\"}");
}

TEST_F(CallRepetitionTest, RefusedRepetitionsAreCountedByWhatWasRepeated) {
  const Call read{"read_file", {{"path", "a.txt"}}};
  const Call poll{"check_bg_shell", {{"task_id", "bg_1"}}};
  const Call shell{"run_shell_command", {{"command", "ls"}}};
  reply({read});
  reply({read});
  reply({read});
  for (int i = 0; i < 5; ++i) reply({poll});
  reply({shell});
  reply({shell});
  const auto& counts = session_.call_repetition.refused_repeats;
  EXPECT_EQ(counts, (std::map<std::string, std::uint32_t>{{tool_call_signature("read_file", read.args), 2},
                                                           {"poll:bg_1", 1},
                                                           {"command:ls", 1}}));
}

TEST_F(CallRepetitionTest, AResumedTurnsFinishedCallIsReplayedNotRun) {
  const Call read{"read_file", {{"path", "a.txt"}}};
  services_->resumed_calls[tool_call_signature("read_file", read.args)] = "recorded text";
  EXPECT_EQ(reply({read, read}), (std::vector<std::string>{"recorded text", "recorded text"}));
  EXPECT_EQ(services_->journal, (std::vector<std::string>{"read_file replayed recorded text", "read_file replayed recorded text"}));
  EXPECT_TRUE(session_.call_repetition.recent_calls.empty());  // nothing ran, nothing recorded
}

TEST_F(CallRepetitionTest, ANewUserMessageResetsTheRepeatedBatchCount) {
  const Call read{"read_file", {{"path", "a.txt"}}};
  reply({read});
  reply({read});
  reply({read});
  EXPECT_EQ(session_.call_repetition.repeated_batch_count, 3u);
  session_.conversation_id = "repeat-reset";
  process_inbound_message(session_, "继续", {}, 1);  // a continuation is part of the turn
  EXPECT_EQ(session_.call_repetition.repeated_batch_count, 3u);
  process_inbound_message(session_, "换个做法", {}, 0);
  EXPECT_EQ(session_.call_repetition.repeated_batch_count, 0u);
}

TEST_F(CallRepetitionTest, RefusalIsAnsweredJournalledAndLogged) {
  log::ensure_log_initialized();
  const auto before = log::testing::read_file(log::current_log_path()).size();
  const Call read{"read_file", {{"path", "a.txt"}}};
  reply({read, read});
  ASSERT_EQ(services_->journal.size(), 1u);
  EXPECT_TRUE(services_->journal[0].starts_with("read_file skipped 本批次内已调用相同工具")) << services_->journal[0];
  ASSERT_FALSE(session_.history().empty());
  const auto& message = session_.history().back();
  EXPECT_EQ(message.role, "tool");
  EXPECT_EQ(message.tool_call_id, "call_1");
  EXPECT_EQ(message.name, "read_file");
  EXPECT_NE(log::testing::read_file(log::current_log_path()).substr(before).find("跳过本批次重复工具 `read_file`"),
            std::string::npos);
}

TEST_F(CallRepetitionTest, AWriteThenAReadInOneReplyLetsTheNextReplyRead) {
  const Call write{"write_file", {{"path", "a.txt"}, {"content", "x"}}, true};
  const Call read{"read_file", {{"path", "a.txt"}}};
  const Call search{"web_search", {{"query", "q"}}};
  EXPECT_EQ(reply({write, read, search}), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(reply({read}), std::vector<std::string>{""});
  // The search entry stayed: the same search again is a repeat.
  EXPECT_EQ(reply({search}), std::vector<std::string>{refusal("web_search", "已用相同参数执行 1 次")});
}

TEST_F(CallRepetitionTest, ScheduledTaskMailsOnce) {
  session_.scheduled_context = nlohmann::json::object();
  const Call mail{"send_email", {{"to", "a@b.c"}}};
  const Call other_mail{"send_email", {{"to", "d@e.f"}}};
  EXPECT_EQ(reply({mail, other_mail}), (std::vector<std::string>{"", refusal("send_email", "本批次仅允许一次发信")}));
  session_.email_sent = true;
  EXPECT_EQ(reply({other_mail}), std::vector<std::string>{refusal("send_email", "本定时任务已成功发信")});
}

TEST_F(CallRepetitionTest, RepeatedBatchesAreCountedAndPollingResets) {
  const Call read{"read_file", {{"path", "a.txt"}}};
  const Call poll{"bg_shell", {{"action", "check"}, {"task_id", "bg_1"}}};
  for (std::uint32_t n = 1; n <= 3; ++n) {
    reply({read});
    EXPECT_EQ(session_.call_repetition.repeated_batch_count, n);
  }
  EXPECT_EQ(session_.call_repetition.batch_ring.size(), 3u);
  reply({poll});
  EXPECT_EQ(session_.call_repetition.repeated_batch_count, 0u);
  EXPECT_TRUE(session_.call_repetition.batch_ring.empty());
  EXPECT_FALSE(session_.call_repetition.last_batch_signature.has_value());
}

TEST(RepeatLimitTest, Table) {
  const struct {
    const char* tool;
    nlohmann::json args;
    std::size_t limit;
  } cases[] = {
      {"git", {{"action", "log"}}, 2},        {"git", {{"action", "commit"}}, 1},
      {"delegate", {{"action", "list"}}, 4},  {"delegate", {{"action", "control"}}, 4},
      {"delegate", {{"action", "control"}, {"sub_action", "stop"}}, 1},
      {"agent_org", {{"action", "ticket_list"}}, 4}, {"agent_org", {{"action", "hire"}}, 1},
      {"list_directory", nlohmann::json::object(), 3}, {"read_file", nlohmann::json::object(), 1},
      {"git", {{"action", 3}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.dump());
    EXPECT_EQ(repeat_limit(c.tool, c.args), c.limit);
  }
  EXPECT_TRUE(is_polling_call("check_bg_shell", nullptr));
  EXPECT_TRUE(is_polling_call("bg_shell", {{"action", "check"}}));
  EXPECT_FALSE(is_polling_call("bg_shell", {{"action", "list"}}));
}

TEST(TaskSearchBudgetTest, OnlyNewsTasksDeliveredByMailRunOut) {
  std::vector<chat::ChatMessage> messages(1);
  messages[0].role = "assistant";
  messages[0].tool_calls.emplace(6);
  for (auto& call : *messages[0].tool_calls) call.function.name = "web_search";
  EXPECT_FALSE(task_search_budget_exhausted("每日新闻简报，邮件发送", {}, messages, false));  // no readings installed
  install_task_prompt_readings({.is_news_briefing_task = [](std::string_view) { return true; },
                                .asks_mail_delivery = [](std::string_view) { return true; }});
  EXPECT_TRUE(task_search_budget_exhausted("每日新闻简报，邮件发送", {}, messages, false));
  EXPECT_FALSE(task_search_budget_exhausted("每日新闻简报，邮件发送", {}, messages, true));
  const std::string with_mail[] = {"send_email"};
  EXPECT_FALSE(task_search_budget_exhausted("每日新闻简报，邮件发送", with_mail, messages, false));
  messages[0].tool_calls->pop_back();
  EXPECT_FALSE(task_search_budget_exhausted("每日新闻简报，邮件发送", {}, messages, false));
  install_task_prompt_readings({});
}

}  // namespace
}  // namespace zelt::session
