#include "ai/tool_catalog/execute/checkpoint_tool.hpp"

#include <gtest/gtest.h>

#include "ai/tool_catalog/execute/session_marker_tools.hpp"

namespace zelt::tools {
namespace {

const std::string kDefaults =
    R"({"dry_run":null,"force":false,"id":"","include_manual":null,"keep":null,"label":"","max_age_days":null,"notes":""})";

TEST(CheckpointTool, MarkersCarryTheActionAndTheCheckedArguments) {
  const struct {
    const char* arguments;
    std::string marker;
  } cases[] = {
      {R"({"action":"list"})", "__CHECKPOINT_V2__\nlist\n" + kDefaults},
      // Blanks around the action are trimmed.
      {R"({"action":"  create "})", "__CHECKPOINT_V2__\ncreate\n" + kDefaults},
      {R"({"action":"create","label":"发布前","notes":"n","id":7})",
       R"(__CHECKPOINT_V2__
create
{"dry_run":null,"force":false,"id":"","include_manual":null,"keep":null,"label":"发布前","max_age_days":null,"notes":"n"})"},
      {R"({"action":"restore","id":"c1","force":true})",
       R"(__CHECKPOINT_V2__
restore
{"dry_run":null,"force":true,"id":"c1","include_manual":null,"keep":null,"label":"","max_age_days":null,"notes":""})"},
      {R"({"action":"restore","id":"c1","force":"yes"})",
       R"(__CHECKPOINT_V2__
restore
{"dry_run":null,"force":false,"id":"c1","include_manual":null,"keep":null,"label":"","max_age_days":null,"notes":""})"},
      // A negative or fractional count is absent; 0 is a count; booleans only as booleans.
      {R"({"action":"cleanup","keep":-1,"max_age_days":2.5,"include_manual":"true","dry_run":false})",
       R"(__CHECKPOINT_V2__
cleanup
{"dry_run":false,"force":false,"id":"","include_manual":null,"keep":null,"label":"","max_age_days":null,"notes":""})"},
      {R"({"action":"cleanup","keep":0,"max_age_days":30,"include_manual":true})",
       R"(__CHECKPOINT_V2__
cleanup
{"dry_run":null,"force":false,"id":"","include_manual":true,"keep":0,"label":"","max_age_days":30,"notes":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(checkpoint_tool_request(nlohmann::json::parse(c.arguments)), c.marker);
  }
}

TEST(CheckpointTool, AMissingOrUnknownActionFailsTheCall) {
  const std::string missing = "checkpoint 缺少 action（create / list / preview / restore / cleanup）";
  const struct {
    const char* arguments;
    std::string error;
  } cases[] = {
      {R"({})", missing},
      {R"({"action":"   "})", missing},
      {R"({"action":3})", missing},
      {R"({"action":"Create"})", "checkpoint 没有 action=\"Create\"（create / list / preview / restore / cleanup）"},
      {R"({"action":"delete"})", "checkpoint 没有 action=\"delete\"（create / list / preview / restore / cleanup）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(checkpoint_tool_request(nlohmann::json::parse(c.arguments)), std::unexpected(c.error));
  }
}

TEST(CheckpointTool, TheDispatcherBodyAnswersTheMarkerOrFails) {
  const auto body = session_marker_tool_body("checkpoint");
  ASSERT_TRUE(body);
  const ToolContext context;
  const auto ok = body(ToolBodyCall{"checkpoint", "checkpoint", nlohmann::json{{"action", "list"}}, context});
  EXPECT_EQ(ok.kind, ToolBodyOutcome::Kind::Output);
  EXPECT_EQ(ok.text, "__CHECKPOINT_V2__\nlist\n" + kDefaults);
  const auto bad = body(ToolBodyCall{"checkpoint", "checkpoint", nlohmann::json{{"action", "nope"}}, context});
  EXPECT_EQ(bad.kind, ToolBodyOutcome::Kind::Failed);
  EXPECT_EQ(bad.text, "checkpoint 没有 action=\"nope\"（create / list / preview / restore / cleanup）");
}

}  // namespace
}  // namespace zelt::tools
