#include "agent/server/hook_api/hook_run_request.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::hook_api {
namespace {

using nlohmann::json;

// The reader's text for a body, or empty when it reads.
std::string hook_request_error(std::string_view body) {
  const auto read = hook_run_request_from_json(json::parse(body));
  return read ? std::string() : read.error().message;
}

HookRunRequest hook_request_read(std::string_view body) {
  auto read = hook_run_request_from_json(json::parse(body));
  EXPECT_TRUE(read) << body << ": " << (read ? "" : read.error().message);
  return read ? *read : HookRunRequest{};
}

TEST(HookRunRequest, ALonePromptTakesEveryDefault) {
  const HookRunRequest request = hook_request_read(R"({"prompt":"检查构建"})");
  EXPECT_EQ(request.prompt, "检查构建");
  EXPECT_EQ(request.agent_id, "assistant");
  EXPECT_EQ(request.name, "");
  // A request without a policy queues high-risk calls; the rest is the policy's table default.
  tasks::TaskRunPolicy queued;
  queued.queue_high_risk = true;
  EXPECT_EQ(request.run_policy, queued);
  EXPECT_TRUE(request.notify.empty());
  EXPECT_EQ(request.notify_target, std::nullopt);
  EXPECT_EQ(request.timeout_secs, 600u);
  EXPECT_EQ(request.max_retries, 1u);
  EXPECT_EQ(request.workflow_id, std::nullopt);
  EXPECT_EQ(request.allow_all_tools, std::nullopt);
  EXPECT_FALSE(request.wait);

  // The array form by position reads the same; a given empty policy does not queue.
  EXPECT_EQ(hook_request_read(R"(["检查构建"])"), request);
  EXPECT_FALSE(hook_request_read(R"({"prompt":"p","run_policy":{}})").run_policy.queue_high_risk);
  // A repeated key keeps its later value once the body is a JSON value; unknown keys are ignored.
  EXPECT_EQ(hook_request_read(R"({"prompt":"first","priority":"high","prompt":"second"})").prompt, "second");
}

TEST(HookRunRequest, NullsBoundariesAndChannels) {
  const HookRunRequest read = hook_request_read(
      R"({"prompt":" p ","notify_target":null,"workflow_id":null,"allow_all_tools":null,"timeout_secs":4294967295,
          "notify":["telegram",{"email":null},"telegram"],"run_policy":{"auto_approve":{"all":null}}})");
  EXPECT_EQ(read.prompt, " p ");
  EXPECT_EQ(read.notify_target, std::nullopt);
  EXPECT_EQ(read.allow_all_tools, std::nullopt);
  EXPECT_EQ(read.timeout_secs, 4294967295u);
  EXPECT_EQ(read.notify, (std::vector<tasks::NotifyChannel>{tasks::NotifyChannel::Telegram,
                                                            tasks::NotifyChannel::Email,
                                                            tasks::NotifyChannel::Telegram}));
  EXPECT_EQ(read.run_policy.auto_approve, tasks::TaskAutoApproveMode::All);

  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {R"({"name":"x"})", "missing field `prompt`"},
      {"[]", "invalid length 0, expected struct HookRunRequest with 11 elements"},
      {R"(["p","a","n",{},[],null,600,1,null,null,false,"extra"])", "invalid length 12, expected fewer elements in array"},
      {R"({"prompt":"p","agent_id":null})", "invalid type: null, expected a string"},
      {R"({"prompt":null})", "invalid type: null, expected a string"},
      {R"({"prompt":"p","name":null})", "invalid type: null, expected a string"},
      {R"({"prompt":"p","wait":null})", "invalid type: null, expected a boolean"},
      {R"({"prompt":"p","notify":null})", "invalid type: null, expected a sequence"},
      {R"({"prompt":"p","timeout_secs":-5})", "invalid value: integer `-5`, expected u32"},
      {R"({"prompt":"p","timeout_secs":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"prompt":"p","timeout_secs":5.0})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"prompt":"p","max_retries":1e2})", "invalid type: floating point `100.0`, expected u32"},
      {R"({"prompt":"p","timeout_secs":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"prompt":"p","notify":["sms"]})",
       "unknown variant `sms`, expected one of `status_bar`, `log`, `telegram`, `discord`, `email`"},
      {R"({"prompt":"p","run_policy":{"remote_approval":"never"}})", "unknown variant `never`, expected `ask` or `off`"},
      {R"("p")", "invalid type: string \"p\", expected struct HookRunRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(hook_request_error(c.body), c.error);
  }
}

}  // namespace
}  // namespace zelt::hook_api
