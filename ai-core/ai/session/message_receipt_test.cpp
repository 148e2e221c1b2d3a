// The receipt of a user message against the work in hand, on real sessions and task boards; the
// queue handler is the message pipeline's, so a recorder stands at its interface.
#include "ai/session/message_receipt.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_testing.hpp"

namespace zelt::session {
namespace {

constexpr std::string_view kIdleLine = "收到消息 · 判据=空闲（直接处理）：current=false 任务描述=\"\"";

// Every segment the receipt hands to the queue handler, with its kind.
class ReceiptSegments : public testing::RecordingServices {
 public:
  std::vector<std::pair<std::string, int>> segments;
  std::string handle_message_segment(Session&, std::string_view segment, std::uint8_t kind) override {
    segments.emplace_back(segment, kind);
    return "received";
  }
};

struct ReceiptFixture : ::testing::Test {
  ReceiptFixture() {
    session.services = services;
    session.conversation_id = "c1";
  }
  // A board that is in use or not, with one task whose child is in progress or pending.
  void board(bool active, bool in_progress) {
    tasks::TaskItem child;
    child.id = "t1.1";
    child.title = "写测试";
    if (in_progress) child.status = tasks::task_status::InProgress{};
    tasks::TaskItem task;
    task.id = "t1";
    task.title = "登录页";
    task.children.push_back(std::move(child));
    std::lock_guard lock(session.task_board->mu);
    session.task_board->tasks = {std::move(task)};
    session.task_board->active = active;
  }

  std::shared_ptr<ReceiptSegments> services = std::make_shared<ReceiptSegments>();
  Session session;
};

TEST_F(ReceiptFixture, AnIdleSessionTakesTheMessageAsItsRequest) {
  config::testing::LogLines log;
  process_inbound_message(session, "修一下登录页", {}, 0);
  EXPECT_EQ(session.current_request.text, "用户请求: 修一下登录页");
  EXPECT_EQ(session.current_request.terms, extract_request_keywords("用户请求: 修一下登录页"));
  EXPECT_EQ(log.count(kIdleLine), 1u);
  EXPECT_TRUE(services->segments.empty());
  // An internal message is no receipt; the next user message meets the request.
  process_inbound_message(session, "内部提示", {}, 2);
  EXPECT_TRUE(services->segments.empty());
  process_inbound_message(session, "修一下登录页", {}, 0);
  EXPECT_EQ(services->segments, (std::vector<std::pair<std::string, int>>{{"修一下登录页", 1}}));
  EXPECT_EQ(log.count(kIdleLine), 1u);
}

// A held request record alone is a current request too.
TEST_F(ReceiptFixture, SegmentsReachTheHandlerInOrderWithTheirKinds) {
  session.current_request.pending = std::array<std::string, 4>{"a", "b", "c", "d"};
  decide_message_receipt(session, "紧急停止当前任务，另外什么是闭包？顺便稍后再看文档");
  EXPECT_EQ(services->segments, (std::vector<std::pair<std::string, int>>{
                                    {"紧急停止当前任务，", 2}, {"什么是闭包？", 1}, {"稍后再看文档", 0}}));
  EXPECT_EQ(session.current_request.text, "") << "a busy receipt leaves the request as it is";
}

// The board is busy only while it is in use and shows work: a question is then a detour
// (consultation_detour, kind 0) rather than a plain question (consultation, kind 1).
TEST_F(ReceiptFixture, TheBoardIsBusyOnlyWhileItIsActiveAndShowsWork) {
  set_request_description(session.current_request, "用户请求: 修登录页");
  const struct {
    const char* name;
    bool active;
    bool tasks;
    bool in_progress;
    int kind;
  } cases[] = {
      {"inactive board with a task in progress", false, true, true, 1},
      {"active board with a child in progress", true, true, true, 0},
      {"active board whose tasks only wait: its notice shows them", true, true, false, 0},
      {"active board without tasks", true, false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tasks)
      board(c.active, c.in_progress);
    else {
      std::lock_guard lock(session.task_board->mu);
      session.task_board->tasks.clear();
      session.task_board->active = c.active;
    }
    services->segments.clear();
    decide_message_receipt(session, "什么是闭包？");
    EXPECT_EQ(services->segments, (std::vector<std::pair<std::string, int>>{{"什么是闭包？", c.kind}}));
  }
}

// The built-in queue handler keeps the current request in step with each segment: a new request
// replaces it, work on it adds the segment's keywords, a pause or detour leaves it for later.
TEST(MessageReceipt, SegmentsKeepTheCurrentRequestInStep) {
  const std::string before = "用户请求: 修复登录页面";
  const struct {
    const char* segment;
    std::uint8_t kind;
    const char* receipt;
    std::string text;
    std::vector<std::string> terms;
  } cases[] = {
      {"写部署文档", 1, "新请求", "用户请求: 写部署文档", extract_request_keywords("用户请求: 写部署文档")},
      {"继续 parser", 2, "并入当前请求", before, [&] {
         auto terms = extract_request_keywords(before);
         terms.push_back("parser");
         terms.push_back("继续");
         std::sort(terms.begin(), terms.end());
         return terms;
       }()},
      {"先暂停一下", 0, "当前请求不变", before, extract_request_keywords(before)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.segment);
    config::testing::LogLines log;
    CurrentRequest request;
    set_request_description(request, before);
    EXPECT_EQ(handle_request_segment(request, c.segment, c.kind), c.receipt);
    EXPECT_EQ(request.text, c.text);
    EXPECT_EQ(request.terms, c.terms);
    EXPECT_EQ(log.count(fmt::format("收到消息 · 判据={}：segment=\"{}\" 任务描述=\"{}\"", c.receipt, c.segment, c.text)),
              1u);
  }
}

// Without an override the session's own services are the queue handler: a split message on a
// session with a request sets the pause aside and takes the question as its new request.
TEST(MessageReceipt, TheSessionsOwnHandlerTakesEachSegment) {
  Session session;
  session.services = std::make_shared<testing::RecordingServices>();
  process_inbound_message(session, "修一下登录页", {}, 0);
  process_inbound_message(session, "先暂停一下登录页，另外什么是闭包？", {}, 0);
  EXPECT_EQ(session.current_request.text, "用户请求: 什么是闭包？");
}

TEST(MessageReceipt, IntentCodesMapToHandlingKinds) {
  const int kinds[] = {1, 2, 2, 0, 0, 0, 1, 2, 1};
  for (std::uint8_t code = 0; code < 9; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(receipt_handling_kind(code), kinds[code]);
  }
}

TEST(MessageReceipt, KeywordsAreWordsPathComponentsAndPairs) {
  using Words = std::vector<std::string>;
  const struct {
    const char* text;
    Words keywords;
  } cases[] = {
      {"Fix src/main.rs and the parser", {"fix", "main", "parser", "rs", "src", "src/main.rs"}},
      {"修复登录页面", {"修复", "修复登录页面", "复登", "录页", "登录", "页面"}},
      {"可以做", {"以做", "可以做"}},              // the pair 可以 is a stop word
      {"x 改 的", {"改"}},                         // one ASCII letter is no word; one ideograph is
      {"École v2 部署", {"v2", "école", "部署"}},  // no pairs of words with ASCII or of two characters
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(extract_request_keywords(c.text), c.keywords);
  }
}

}  // namespace
}  // namespace zelt::session
