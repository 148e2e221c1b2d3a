#include "ai/session/work_session.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {
namespace {

WorkSessionState full_state() {
  WorkSessionState state;
  state.phase = WorkPhase::Detour;
  state.pin = WorkSessionPin{"ship", "ship the release"};
  state.detour_started_at = 1700000000;
  state.detour_turn_count = 2;
  state.active_workflow_dag = tasks::WorkflowDag{.id = "wf", .nodes = {}, .run_id = "r1"};
  state.pending_delegation_deliveries.push_back({"developer", "Developer", "call-1", "done", 1, 5, 9});
  return state;
}

TEST(WorkSessionState, AnEmptyObjectIsTheDefaultWrittenWithSixKeys) {
  auto read = record::from_text<WorkSessionState>("{}");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, WorkSessionState{});
  EXPECT_EQ(record::to_text_compact(*read),
            R"({"phase":"None","pin":null,"detour_started_at":null,"detour_turn_count":0,)"
            R"("active_workflow_dag":null,"pending_delegation_deliveries":[]})");
  const auto back = record::from_text<WorkSessionState>(record::to_text_compact(full_state()));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, full_state());
}

TEST(WorkSessionState, ReadFailures) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"phase":"active"})", "unknown variant `active`, expected one of `None`, `Active`, `Detour`"},
      {R"({"pin":{"label":"x"}})", "missing field `summary`"},
      {R"({"pending_delegation_deliveries":[{"agent_id":"a","agent_name":"A"}]})", "missing field `body`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = record::from_json<WorkSessionState>(nlohmann::json::parse(c.json));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.error);
  }
}

// Records whether pending deliveries had been restored when the delegation code was asked.
class DeliveringServices : public SessionServices {
 public:
  std::vector<std::size_t> seen;
  void inject_delegation_results(Session& session) override {
    seen.push_back(session.pending_delegation_deliveries.size());
    session.pending_delegation_deliveries.clear();
  }
};

TEST(WorkSessionState, SnapshotAndRestoreCarryTheSixFields) {
  auto services = std::make_shared<DeliveringServices>();
  Session session;
  session.services = services;
  restore_work_session(session, full_state());
  EXPECT_EQ(services->seen, std::vector<std::size_t>{1}) << "deliveries go out during the restore";
  EXPECT_TRUE(session.pending_delegation_deliveries.empty());
  auto expected = full_state();
  expected.pending_delegation_deliveries.clear();
  EXPECT_EQ(work_session_snapshot(session), expected);

  restore_work_session(session, WorkSessionState{});
  EXPECT_EQ(work_session_snapshot(session), WorkSessionState{}) << "an empty record clears all six fields";
  EXPECT_EQ(services->seen.size(), 1u) << "nothing to deliver, nothing asked";
}

TEST(WorkSessionState, TheBuiltInDeliveryTakesTheDueDeliveriesOnRestore) {
  Session session;
  restore_work_session(session, full_state());
  // Queued long ago and its tool message nowhere: it arrives as a note.
  EXPECT_TRUE(session.pending_delegation_deliveries.empty());
  ASSERT_EQ(session.history().size(), 1u);
  EXPECT_EQ(session.history()[0].role, "user");
  EXPECT_EQ(session.history()[0].content,
            nlohmann::json("（系统：Agent「Developer」委派任务已完成。请综合以下结果继续回答用户，勿重复委派同一任务。）\n\ndone"));
  auto expected = full_state();
  expected.pending_delegation_deliveries.clear();
  EXPECT_EQ(work_session_snapshot(session), expected);
}

}  // namespace
}  // namespace zelt::session
