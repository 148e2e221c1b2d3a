#include "ai/web_console/tasks/webhook_trigger.hpp"

#include <variant>

#include <nlohmann/json.hpp>

#include "ai/tasks/task_events.hpp"
#include "ai/tasks/task_store.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::web_console {
namespace {

using nlohmann::json;
namespace trigger = tasks::task_trigger;

TriggerReply refusal(std::uint16_t status, std::string_view error) {
  return {status, json{{"error", error}, {"ok", false}}.dump()};
}

}  // namespace

std::optional<std::string> parse_trigger_payload(std::string_view body) {
  const std::string_view trimmed = base::trim_unicode_space(body);
  if (trimmed.empty()) return std::nullopt;
  json value = json::parse(trimmed, nullptr, false);
  if (value.is_discarded()) return std::string(trimmed);
  if (!value.is_object()) return value.dump();
  if (const auto it = value.find("payload"); it != value.end()) {
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
  }
  value.erase("secret");
  if (value.empty()) return std::nullopt;
  return value.dump();
}

TriggerReply fire_webhook_trigger(std::string_view trigger_id, std::string_view secret,
                                  const std::optional<std::string>& payload) {
  const std::string id(base::trim_unicode_space(trigger_id));
  const std::string key(base::trim_unicode_space(secret));
  if (id.empty()) return refusal(400, "缺少触发器 id");
  if (key.empty()) return refusal(401, "缺少 webhook secret");
  std::optional<std::string> trimmed_payload;
  if (payload) {
    const std::string_view text = base::trim_unicode_space(*payload);
    if (text.size() > kTriggerPayloadMaxBytes) return refusal(413, "payload 超过 32KB");
    if (!text.empty()) trimmed_payload = std::string(text);
  }

  const tasks::AiTaskStore store = tasks::load_task_store();
  bool found = false, secret_ok = false;
  // Every trigger is visited and every secret compared, so the time taken does not tell which
  // trigger, if any, holds the presented secret.
  for (const tasks::AiTask& task : store.tasks) {
    for (const tasks::TaskTrigger& t : task.triggers) {
      const auto* hook = std::get_if<trigger::Webhook>(&t);
      if (hook == nullptr || hook->id != id) continue;
      found = true;
      secret_ok = tasks::same_secret(hook->secret, key) | secret_ok;
    }
  }
  if (!found) return refusal(404, "触发器不存在");
  if (!secret_ok) return refusal(401, "webhook secret 无效");

  trigger::Webhook event{id, "", base::sha256_hex_full(key), trimmed_payload};
  std::uint64_t matched = 0;
  for (const tasks::AiTask& task : store.tasks) matched += tasks::task_matches_event(task, event) ? 1 : 0;
  if (matched == 0) return refusal(409, "触发器存在但任务已停用/暂停");
  tasks::notify_task_event(tasks::TaskEvent(std::move(event)));
  governor::wake_scheduler();
  return {202, json{{"accepted", true}, {"matched_tasks", matched}, {"ok", true}}.dump()};
}

}  // namespace zelt::web_console
