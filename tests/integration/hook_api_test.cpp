// The automation hook API of the real `zelt-agent serve`: outside automation posts a prompt with
// the hook token, waits for the answer or polls its job, and the run goes through the task runner
// against a scripted OpenAI-compatible model on loopback.
#include <poll.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::text_reply;
using nlohmann::json;

constexpr const char* kHookApiToken = "hook-token-for-ci";
constexpr const char* kHookApiReport = "## 夜间构建\n- 全部 312 个测试通过。\n- 没有新的告警。";

class HookApi : public Serve {
 protected:
  void SetUp() override {
    extra_env_ = {{"http_proxy", ""}, {"https_proxy", ""}, {"all_proxy", ""}, {"HTTP_PROXY", ""},
                  {"HTTPS_PROXY", ""}, {"ALL_PROXY", ""}, {"no_proxy", "127.0.0.1"}};
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model.url("/v1"), "zh", [](json& config) {
      config["automation_hook"] = {{"enabled", true}, {"token", kHookApiToken}, {"default_allow_all_tools", false}};
    });
    const std::uint16_t port = free_loopback_port();
    base_ = "http://127.0.0.1:" + std::to_string(port);
    start({"--bind", "127.0.0.1:" + std::to_string(port)}, base_);
  }
  static http::Headers hook_token() { return {{"Authorization", std::string("Bearer ") + kHookApiToken}}; }

  std::string base_;
  ScriptedHttpServer model;
};

TEST_F(HookApi, ARunIsAwaitedOrPolledAndNeedsTheToken) {
  const auto refused = post_json(base_ + "/api/hook/run", R"({"prompt":"检查夜间构建","wait":true})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body, R"({"error":"unauthorized","ok":false})");
  EXPECT_TRUE(model.requests().empty());

  model.push(text_reply(kHookApiReport));
  const auto waited = post_json(base_ + "/api/hook/run", R"({"prompt":"检查夜间构建并汇报","wait":true})", hook_token());
  ASSERT_TRUE(waited);
  EXPECT_EQ(waited->status, 200);
  const json sync = body(waited);
  EXPECT_EQ(sync.value("ok", false), true) << waited->body;
  EXPECT_EQ(sync.value("mode", ""), "sync");
  EXPECT_EQ(sync.value("success", false), true) << waited->body;
  EXPECT_EQ(sync.value("output", ""), kHookApiReport);

  model.push(text_reply(kHookApiReport));
  const json started = body(post_json(base_ + "/api/hook/run", R"({"prompt":"再检查一次夜间构建"})", hook_token()));
  const std::string poll = started.value("poll", "");
  ASSERT_TRUE(started.value("job_id", "").starts_with("hook-")) << started.dump();
  json job;
  EXPECT_TRUE(eventually([&] {
    job = body(get(base_ + poll, hook_token()));
    return job.value("status", "") == "done" || job.value("status", "") == "failed" ||
           job.value("status", "") == "error";
  })) << job.dump();
  EXPECT_EQ(job.value("status", ""), "done") << job.dump();
  EXPECT_EQ(job.value("output", ""), kHookApiReport);
  EXPECT_TRUE(job["progress"].is_null());
  // The run's record lies in the task folder named by the job id.
  EXPECT_TRUE(fs::exists(data_dir() / "ai" / "tasks" / started.value("job_id", "") / "run.json"));
  EXPECT_EQ(get(base_ + poll)->status, 401);

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

}  // namespace
}  // namespace zelt::testing
