#include "ai/web_console/tasks/webhook_trigger.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/task_events.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/hash.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::web_console {
namespace {

using nlohmann::json;

TEST(WebhookPayload, TheBodyIsReducedToThePayload) {
  const struct {
    const char* body;
    std::optional<std::string> payload;
  } cases[] = {
      {R"({"payload":"go","ref":"x","secret":"s"})", "go"},
      {R"({"ref":"main","secret":"s"})", R"({"ref":"main"})"},
      {R"({"secret":"s"})", std::nullopt},
      {"  deploy now \n", "deploy now"},
      {R"({"payload":null})", "null"},
      {R"({"payload":{"b":1,"a":2}})", R"({"a":2,"b":1})"},
      {" \t\n ", std::nullopt},
      {"", std::nullopt},
      {"[1, 2]", "[1,2]"},
      {R"("text")", R"("text")"},
      {"42", "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(parse_trigger_payload(c.body), c.payload);
  }
}

class WebhookFireTest : public tasks::testing::TaskStoreTest {
 protected:
  static tasks::AiTask hooked(std::string id, std::string trigger_id, std::string secret) {
    tasks::AiTask task = interval_task(std::move(id));
    task.triggers = {tasks::task_trigger::Webhook{std::move(trigger_id), std::move(secret), std::nullopt, std::nullopt}};
    return task;
  }
  static std::string reply(std::uint16_t status, const char* error) {
    return json{{"error", error}, {"ok", false}}.dump() + " " + std::to_string(status);
  }
  static std::string fired(std::string_view id, std::string_view secret, std::optional<std::string> payload = {}) {
    const TriggerReply r = fire_webhook_trigger(id, secret, payload);
    return r.body + " " + std::to_string(r.status);
  }
};

TEST_F(WebhookFireTest, EachRefusalInTheOrderOfItsChecks) {
  tasks::AiTask paused = hooked("paused", "held", "pw");
  paused.paused = true;
  store_tasks({hooked("t1", "Deploy", "pw"), paused});
  const std::string at_cap(kTriggerPayloadMaxBytes, 'x');
  const struct {
    const char* why;
    std::string id, secret;
    std::optional<std::string> payload;
    std::string expected;
  } cases[] = {
      {"blank id", "  ", "pw", std::nullopt, reply(400, "缺少触发器 id")},
      {"blank secret", "Deploy", " \t", std::nullopt, reply(401, "缺少 webhook secret")},
      {"payload too large, unknown id", "nope", "pw", "  " + at_cap + "x  ", reply(413, "payload 超过 32KB")},
      {"unknown id", "nope", "pw", std::nullopt, reply(404, "触发器不存在")},
      {"id case matters", "deploy", "pw", std::nullopt, reply(404, "触发器不存在")},
      {"wrong secret", "Deploy", "wrong", std::nullopt, reply(401, "webhook secret 无效")},
      {"paused task", "held", "pw", std::nullopt, reply(409, "触发器存在但任务已停用/暂停")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(fired(c.id, c.secret, c.payload), c.expected);
  }
  EXPECT_FALSE(std::filesystem::exists(tasks::triggers_path())) << "a refusal records nothing";
}

TEST_F(WebhookFireTest, AnAcceptedFiringRecordsTheSecretsHashAndWakesTheScheduler) {
  store_tasks({hooked("a", "deploy", "pw"), hooked("b", "deploy", "pw"), hooked("c", "deploy", "other")});
  std::error_code ec;
  std::filesystem::remove(governor::scheduler_wake_path(), ec);
  const std::string at_cap(kTriggerPayloadMaxBytes, 'x');
  EXPECT_EQ(fired("  deploy ", " pw ", " " + at_cap + " "), R"({"accepted":true,"matched_tasks":2,"ok":true} 202)");
  EXPECT_EQ(fired("deploy", "other"), R"({"accepted":true,"matched_tasks":1,"ok":true} 202)");
  const std::string events = read_file(tasks::triggers_path());
  EXPECT_EQ(line_count(tasks::triggers_path()), 2u);
  EXPECT_EQ(events.find("\"pw\""), std::string::npos);
  EXPECT_NE(events.find("\"secret_hash\":\"" + base::sha256_hex_full("pw") + "\""), std::string::npos);
  EXPECT_NE(events.find(at_cap), std::string::npos) << "the payload travels with the event";
  EXPECT_TRUE(std::filesystem::exists(governor::scheduler_wake_path()));
  (void)tasks::drain_task_events();
}

TEST_F(WebhookFireTest, ATaskEnabledAgainCanBeFired) {
  tasks::AiTask off = hooked("off", "hook", "pw");
  off.enabled = false;
  store_tasks({off});
  EXPECT_EQ(fired("hook", "pw"), reply(409, "触发器存在但任务已停用/暂停"));
  off.enabled = true;
  store_tasks({off});
  EXPECT_EQ(fired("hook", "pw"), R"({"accepted":true,"matched_tasks":1,"ok":true} 202)");
  tasks::AiTask open = hooked("open", "blank", "");
  store_tasks({open});
  EXPECT_EQ(fired("blank", "pw"), reply(401, "webhook secret 无效")) << "a trigger without a secret never fires";
  (void)tasks::drain_task_events();
}

}  // namespace
}  // namespace zelt::web_console
