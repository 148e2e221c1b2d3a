#include "ai/session/pending_call_copy.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zelt::session
