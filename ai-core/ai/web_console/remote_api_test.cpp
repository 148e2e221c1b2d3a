// The webhook task trigger on a real remote listener over raw sockets, with the console's
// operations installed and a real task store: where the trigger id and the secret come from, the
// payload the event carries, and each refusal with its status line.
#include "ai/web_console/remote_api.hpp"

#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/remote/http/remote_api_routes.hpp"
#include "ai/remote/http/remote_listener.hpp"
#include "ai/remote/http/testing_listener.hpp"
#include "ai/tasks/task_events.hpp"
#include "ai/tasks/task_store_testing.hpp"

namespace zelt::web_console {
namespace {

using nlohmann::json;

class RemoteTriggerTest : public tasks::testing::TaskStoreTest {
 protected:
  static void SetUpTestSuite() {
    // The listener reads the configuration of the temporary data directory: no address filter
    // and no password, so a loopback peer passes.
    auto bound = std::make_shared<std::promise<std::uint16_t>>();
    std::future<std::uint16_t> port = bound->get_future();
    remote_http::RemoteListenerOptions options;
    options.frame.routes = std::make_shared<std::vector<remote_http::RemoteRoute>>(remote_http::remote_api_post_routes());
    options.on_bound = [bound](std::uint16_t p) { bound->set_value(p); };
    if (remote_http::start_remote_webhook_server("127.0.0.1", 0, std::nullopt, std::nullopt, std::move(options)))
      port_ = port.get();
  }
  void SetUp() override {
    TaskStoreTest::SetUp();
    ASSERT_NE(port_, 0);
    install_console_remote_operations();
  }
  void TearDown() override { (void)tasks::drain_task_events(); }

  static tasks::AiTask hooked(std::string id, std::string trigger_id, std::string secret) {
    tasks::AiTask task = interval_task(std::move(id));
    task.triggers = {tasks::task_trigger::Webhook{std::move(trigger_id), std::move(secret), std::nullopt, std::nullopt}};
    return task;
  }
  static std::string post(std::string_view target, std::string_view headers, std::string_view body) {
    return remote_http::testing::raw_exchange(
        port_, "POST " + std::string(target) + " HTTP/1.1\r\n" + std::string(headers) +
                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body));
  }
  static std::string answer(std::string_view status, const json& body) {
    const std::string text = body.dump();
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(text.size()) + "\r\n\r\n" + text;
  }
  // The payloads of the webhook events recorded since the last drain.
  static std::vector<std::optional<std::string>> trigger_payloads() {
    std::vector<std::optional<std::string>> payloads;
    for (const tasks::TaskEvent& event : tasks::drain_task_events())
      if (const auto* hook = std::get_if<tasks::task_trigger::Webhook>(&event)) payloads.push_back(hook->payload);
    return payloads;
  }
  static json refusal(const char* error) { return json{{"error", error}, {"ok", false}}; }
  static inline std::uint16_t port_ = 0;
};

TEST_F(RemoteTriggerTest, TheIdAndTheSecretAreTakenInTheirOrder) {
  tasks::AiTask paused = hooked("paused", "held", "pw");
  paused.paused = true;
  store_tasks({hooked("t1", "build", "pw"), hooked("t2", "a/b", "pw"), paused});
  const json accepted = {{"accepted", true}, {"matched_tasks", 1}, {"ok", true}};
  const std::string header = "x-webhook-secret: pw\r\n";
  const struct {
    const char* target;
    std::string headers;
    std::string body;
    std::string expected;
  } cases[] = {
      {"/api/tasks/triggers/", header, "", answer("400 Bad Request", refusal("缺少触发器 id"))},
      {"/api/tasks/triggers/build/", header, "", answer("202 Accepted", accepted)},
      {"/api/tasks/triggers//build//?x=1", header, "", answer("202 Accepted", accepted)},
      {"/api/tasks/triggers//api/tasks/triggers/build", header, "", answer("202 Accepted", accepted)},
      {"/api/tasks/triggers/a/b", header, "", answer("202 Accepted", accepted)},
      {"/api/tasks/triggers/build?secret=pw", "", "", answer("202 Accepted", accepted)},
      {"/api/tasks/triggers/build?secret=pw", "X-Webhook-Secret:  \r\n", "", answer("202 Accepted", accepted)},
      {"/api/tasks/triggers/build?secret=", "", R"({"secret":"pw"})", answer("401 Unauthorized", refusal("缺少 webhook secret"))},
      {"/api/tasks/triggers/build", "", R"({"secret":"pw","ref":"main"})", answer("202 Accepted", accepted)},
      {"/api/tasks/triggers/build", "x-webhook-secret: nope\r\n", R"({"secret":"pw"})",
       answer("401 Unauthorized", refusal("webhook secret 无效"))},
      {"/api/tasks/triggers/held", header, "", answer("409 Conflict", refusal("触发器存在但任务已停用/暂停"))},
      {"/api/tasks/triggers/nope", "x-webhook-secret: wrong\r\n", "", answer("404 Not Found", refusal("触发器不存在"))},
      {"/api/tasks/triggers/build", header, std::string(40'000, 'p'),
       answer("413 Payload Too Large", refusal("payload 超过 32KB"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.headers);
    EXPECT_EQ(post(c.target, c.headers, c.body), c.expected);
  }
}

TEST_F(RemoteTriggerTest, TheEventCarriesThePayloadAndNeverTheSecret) {
  store_tasks({hooked("t1", "deploy", "s3cr3t-value"), hooked("t2", "deploy", "s3cr3t-value")});
  (void)tasks::drain_task_events();
  const struct {
    std::string body;
    std::optional<std::string> payload;
  } cases[] = {
      {R"({"secret":"s3cr3t-value","ref":"main"})", R"({"ref":"main"})"},
      {R"({"secret":"s3cr3t-value"})", std::nullopt},
      {R"({"payload":"deploy","secret":"s3cr3t-value"})", "deploy"},
      {R"({"payload":{"a":1},"secret":"s3cr3t-value"})", R"({"a":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string reply = post("/api/tasks/triggers/deploy", "", c.body);
    EXPECT_EQ(reply, answer("202 Accepted", {{"accepted", true}, {"matched_tasks", 2}, {"ok", true}}));
    const std::string events = read_file(tasks::triggers_path());
    EXPECT_EQ(events.find("s3cr3t-value"), std::string::npos);
    const std::vector<std::optional<std::string>> fired = trigger_payloads();
    ASSERT_FALSE(fired.empty());
    for (const auto& payload : fired) EXPECT_EQ(payload, c.payload);
  }
  for (const char* body : {"hello", "[1,2]"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(post("/api/tasks/triggers/deploy?secret=s3cr3t-value", "", body),
              answer("202 Accepted", {{"accepted", true}, {"matched_tasks", 2}, {"ok", true}}));
    const std::vector<std::optional<std::string>> fired = trigger_payloads();
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired.front(), std::optional<std::string>(body));
  }
}

}  // namespace
}  // namespace zelt::web_console
