#include "ai/session/pending_call_copy.hpp"

#include <gtest/gtest.h>

#include "ai/session/session.hpp"

namespace zelt::session {
namespace {

TEST(PendingCallCopy, CopiesTheMainFieldsOfACallNotSkipped) {
  PendingToolCall call("call-2", "shell", "运行 ls", nlohmann::json{{"command", "ls"}}, tools::ToolRisk::High,
                       "coder:1");
  call.delegation_id = "coder:1";
  const struct {
    std::set<std::string> skipped;
    std::optional<PendingCallCopy> copy;
  } cases[] = {
      {{}, PendingCallCopy{"call-2", "shell", "运行 ls", nlohmann::json{{"command", "ls"}}}},
      {{"call-1", "call-3"}, PendingCallCopy{"call-2", "shell", "运行 ls", nlohmann::json{{"command", "ls"}}}},
      {{"call-2"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skipped.size());
    EXPECT_EQ(pending_call_copy(call, c.skipped), c.copy);
  }
}

TEST(PendingCallSnapshot, CopiesAnUndecidedCallWithTheCappedTrustUses) {
  PendingToolCall call("call-2", "write_file", "写入 src/app.cpp", nlohmann::json{{"path", "src/app.cpp"}},
                       tools::ToolRisk::High, "coder:1");
  call.delegation_id = "coder:1";
  call.summary_level = 2;
  call.precheck = tools::PendingChangePreview{};
  call.precheck->id = "chg-1";
  call.precheck->path = "src/app.cpp";
  const struct {
    std::set<std::string> decided;
    std::uint32_t configured;
    std::optional<std::uint32_t> trust_uses;  // none: no snapshot
  } cases[] = {
      {{}, 0, 0},
      {{"call-1"}, 7, 7},
      {{}, 20, 20},
      {{}, 21, 20},
      {{"call-3"}, 4294967295u, 20},
      {{"call-2"}, 7, std::nullopt},
      {{"call-1", "call-2"}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.decided.size() << " decided, " << c.configured << " configured");
    Session session;
    session.decided_call_ids = c.decided;
    session.config.task.remote_tool_trust_after_approvals = c.configured;
    const std::optional<PendingCallSnapshot> snapshot = pending_call_snapshot(session, call);
    ASSERT_EQ(snapshot.has_value(), c.trust_uses.has_value());
    if (!snapshot) continue;
    EXPECT_EQ(snapshot->call, call);
    EXPECT_EQ(snapshot->confirmation, std::nullopt);
    EXPECT_EQ(snapshot->remote_tool_trust_after_approvals, *c.trust_uses);
  }
}

}  // namespace
}  // namespace zelt::session
