#include "ai/tasks/task_board.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/ci_evidence.hpp"
#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;
using testing::value_error;

TaskItem item(std::string id) {
  TaskItem t;
  t.id = std::move(id);
  t.title = "标题";
  t.detail = "d";
  t.created_at_secs = 1700000000;
  return t;
}

TEST(TaskStatus, FormsOfThePlainAndTheTextCarryingStates) {
  const struct {
    TaskStatus status;
    const char* json;
  } cases[] = {
      {task_status::Pending{}, R"("Pending")"},
      {task_status::InProgress{}, R"("InProgress")"},
      {task_status::Completed{}, R"("Completed")"},
      {task_status::Failed{"disk full"}, R"({"Failed":"disk full"})"},
      {task_status::Failed{""}, R"({"Failed":""})"},
      {task_status::Blocked{"等待审批"}, R"({"Blocked":"等待审批"})"},
      {task_status::Obsolete{}, R"("Obsolete")"},
      {task_status::Unconfirmed{}, R"("Unconfirmed")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(record::to_text_compact(c.status), c.json);
    EXPECT_EQ(record::to_json(c.status).dump(), c.json);
    EXPECT_EQ(read_both<TaskStatus>(c.json), c.status);
  }
  EXPECT_EQ(record::to_text_pretty(TaskStatus{task_status::Failed{"x"}}), "{\n  \"Failed\": \"x\"\n}");
  EXPECT_EQ(read_both<TaskStatus>(R"({"Pending":null})"), TaskStatus{task_status::Pending{}});
}

TEST(TaskStatus, RefusedForms) {
  const char* seven = "one of `Pending`, `InProgress`, `Completed`, `Failed`, `Blocked`, `Obsolete`, `Unconfirmed`";
  const struct {
    const char* text;
    std::string error;
  } cases[] = {
      {R"("pending")", std::string("unknown variant `pending`, expected ") + seven},
      {R"("In_Progress")", std::string("unknown variant `In_Progress`, expected ") + seven},
      {R"("Failed")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Failed":null})", "invalid type: null, expected a string"},
      {R"({"Failed":3})", "invalid type: integer `3`, expected a string"},
      {R"({"Pending":"x"})", "invalid type: string \"x\", expected unit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<TaskStatus>(c.text), c.error);
  }
  // An object must close after its one member.
  EXPECT_FALSE(record::from_text<TaskStatus>(R"({"Failed":"a","Blocked":"b"})"));
  EXPECT_FALSE(record::from_text<TaskStatus>("{}"));
  EXPECT_FALSE(record::from_text<TaskStatus>("5"));

  EXPECT_EQ(*task_status_variant_from_str("Blocked"), 4u);
  EXPECT_EQ(task_status_variant_from_str("blocked").error().message,
            std::string("unknown variant `blocked`, expected ") + seven);
}

TEST(TaskItem, WritersGiveEveryMemberInTheirOrder) {
  TaskItem t = item("1");
  EXPECT_EQ(record::to_text_compact(t),
            R"({"id":"1","title":"标题","status":"Pending","assigned_to":null,"detail":"d",)"
            R"("created_at_secs":1700000000,"children":[],"collapsed":false,"conversation_id":null})");
  EXPECT_EQ(record::to_json(t).dump(),
            R"({"assigned_to":null,"children":[],"collapsed":false,"conversation_id":null,)"
            R"("created_at_secs":1700000000,"detail":"d","id":"1","status":"Pending","title":"标题"})");
  t.children.push_back(item("1.1"));
  t.children[0].status = task_status::Failed{"x"};
  t.children[0].created_at_secs = -3;
  t.children[0].children.push_back(item("1.1.1"));
  t.assigned_to = "coder";
  t.conversation_id = "conv";
  t.collapsed = true;
  testing::expect_round_trip(t);
  EXPECT_NE(record::to_text_compact(t).find(R"("created_at_secs":-3)"), std::string::npos);
}

TEST(TaskItem, MissingKeysAndElements) {
  // An entry without a creation time takes the reading clock's; a nested entry keeps its own.
  record::ReadContext at;
  at.clock = [] { return base::WallTime(std::chrono::seconds(1700000123)); };
  const std::string text =
      R"({"id":"1","title":"t","status":"Completed","detail":"","children":[)"
      R"({"id":"2","title":"c","status":"Pending","detail":"","children":[],"created_at_secs":7}]})";
  for (const auto& read : {record::from_text<TaskItem>(text, at), record::from_json<TaskItem>(nlohmann::json::parse(text), at)}) {
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->created_at_secs, 1700000123);
    EXPECT_FALSE(read->assigned_to);
    ASSERT_EQ(read->children.size(), 1u);
    EXPECT_EQ(read->children[0].created_at_secs, 7);
  }

  const TaskItem seven = read_both<TaskItem>(R"(["1","t","Pending",null,"d",5,[]])");
  EXPECT_FALSE(seven.collapsed);
  EXPECT_FALSE(seven.conversation_id);
  EXPECT_EQ(seven.created_at_secs, 5);

  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"(["1","t","Pending",null,"d",5])", "invalid length 6, expected struct TaskItem with 9 elements"},
      {R"(["1","t","Pending"])", "invalid length 3, expected struct TaskItem with 9 elements"},
      {R"({"id":"1","title":"t","status":"Pending","detail":"d"})", "missing field `children`"},
      {R"({"id":"1","title":"t","detail":"d","children":[]})", "missing field `status`"},
      {R"({"id":"1","title":"t","status":"Pending","detail":"d","children":[{"id":"2"}]})", "missing field `title`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(text_error<TaskItem>(c.json), c.error);
    EXPECT_EQ(value_error<TaskItem>(c.json), c.error);
  }
}

TEST(TaskItem, KeyMatcher) {
  const char* keys[] = {"id", "title", "status", "assigned_to", "detail", "created_at_secs", "children", "collapsed",
                        "conversation_id"};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(task_item_field_from_str(keys[i]), i) << keys[i];
  for (const char* other : {"ID", " id", "child", "", "created_at"}) EXPECT_EQ(task_item_field_from_str(other), 9u) << other;
}

TEST(BackgroundAgentStatus, ValueWriterOrdersMembersByKey) {
  BackgroundAgentStatus s{"k", "a1", "Coder", "summary", "running", 3, "out", 4, 10};
  EXPECT_EQ(record::to_json(s).dump(),
            R"({"agent_id":"a1","agent_name":"Coder","key":"k","phase":"running","streaming_output":"out",)"
            R"("task_summary":"summary","tool_max":10,"tool_rounds":3,"tool_used":4})");
  EXPECT_EQ(record::to_json(std::vector<BackgroundAgentStatus>{s, s}).size(), 2u);
}

TEST(CiEvidence, OptionalTextsAndNegativeExitCodes) {
  const CiEvidence c =
      read_both<CiEvidence>(R"({"command":"ctest","exit_code":-1,"passed":false,"recorded_at":"2026-12-19 05:00:00"})");
  EXPECT_FALSE(c.note);
  EXPECT_FALSE(c.log_tail);
  EXPECT_EQ(record::to_text_pretty(c),
            "{\n"
            "  \"command\": \"ctest\",\n"
            "  \"exit_code\": -1,\n"
            "  \"passed\": false,\n"
            "  \"recorded_at\": \"2026-12-19 05:00:00\",\n"
            "  \"note\": null,\n"
            "  \"log_tail\": null\n"
            "}");
  EXPECT_EQ(read_both<CiEvidence>(R"(["make",0,true,"t"])").exit_code, 0);
  EXPECT_EQ(text_error<CiEvidence>(R"(["make",0,true])"), "invalid length 3, expected struct CiEvidence with 6 elements");
  EXPECT_EQ(value_error<CiEvidence>(R"({"command":"make","exit_code":2147483648,"passed":true,"recorded_at":"t"})"),
            "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(value_error<CiEvidence>(R"({"command":"make","exit_code":0,"recorded_at":"t"})"), "missing field `passed`");
}

}  // namespace
}  // namespace zelt::tasks

namespace zelt::tasks {
namespace {

TEST(NewTaskBoardItem, AFreshItemHasItsDefaultsAndTheClocksWholeSeconds) {
  using namespace std::chrono_literals;
  const auto at = [](base::WallTime t) { return [t] { return t; }; };
  const base::WallTime noon = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 12h + 500ms;

  const TaskItem item = new_task_board_item("t-1", " 整理 发布说明 ", at(noon));
  EXPECT_EQ(item, (TaskItem{.id = "t-1",
                            .title = " 整理 发布说明 ",
                            .status = task_status::Pending{},
                            .assigned_to = std::nullopt,
                            .detail = "",
                            .created_at_secs = 1772366400,
                            .children = {},
                            .collapsed = false,
                            .conversation_id = std::nullopt}));
  // Two items in one second share their creation time.
  EXPECT_EQ(new_task_board_item("t-2", "", at(noon + 499ms)).created_at_secs, item.created_at_secs);

  const TaskItem empty = new_task_board_item("", "", at(noon));
  EXPECT_EQ(empty.id, "");
  EXPECT_EQ(empty.title, "");

  // A clock before 1970 gives 0, never a negative time.
  EXPECT_EQ(new_task_board_item("t", "x", at(base::WallTime{} - 90s)).created_at_secs, 0);
  EXPECT_EQ(new_task_board_item("t", "x", at(base::WallTime{} - 1ms)).created_at_secs, 0);
}

}  // namespace
}  // namespace zelt::tasks
