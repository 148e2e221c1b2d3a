#include "ai/remote/bots/slack_poll.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/remote/chat_send.hpp"
#include "ai/remote/md_adapt.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "ai/remote/bots/platform_json.hpp"
#include "ai/remote/remote_cursors.hpp"
#include "base/http/http_client.hpp"
#include "base/http/url_text.hpp"
#include "log/log.hpp"

namespace zelt::remote {
namespace {

using nlohmann::json;

constexpr std::string_view kSlackTarget = "slack";
constexpr std::string_view kSlackCursorChannel = "slack";
constexpr auto kSlackTimeout = std::chrono::seconds(10);

// The JSON reply of a Web API call; null when the request failed or the reply is not JSON.
json slack_call(const http::HttpClient& client, std::string_view bot_token, http::Method method,
                std::string_view method_path) {
  http::HttpRequest request;
  request.method = method;
  request.url = platform_endpoint(PlatformEndpoint::SlackApi) + "/" + std::string(method_path);
  request.headers.push_back({"Authorization", "Bearer " + std::string(bot_token)});
  request.timeout = kSlackTimeout;
  const auto response = client.send(request);
  if (!response) return nullptr;
  json reply = json::parse(response->body, nullptr, false);
  return reply.is_discarded() ? json(nullptr) : reply;
}

// The cursor account of one conversation of one bot.
std::string slack_conversation_account(std::string_view bot_token, std::string_view channel_id) {
  return std::string(bot_token) + "\n" + std::string(channel_id);
}

// Whether a Web API reply says "ok": true.
bool slack_ok(const json& reply) {
  const json* ok = platform_member(reply, "ok");
  return ok && ok->is_boolean() && ok->get<bool>();
}

}  // namespace

bool slack_ts_after(std::string_view ts, std::string_view than) {
  const auto split = [](std::string_view t) {
    const auto dot = t.find('.');
    std::string_view whole = t.substr(0, dot);
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    std::string fraction(dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1));
    return std::pair<std::string_view, std::string>(whole, std::move(fraction));
  };
  auto [a_whole, a_fraction] = split(ts);
  auto [b_whole, b_fraction] = split(than);
  if (a_whole.size() != b_whole.size()) return a_whole.size() > b_whole.size();
  if (a_whole != b_whole) return a_whole > b_whole;
  const std::size_t width = std::max(a_fraction.size(), b_fraction.size());
  a_fraction.resize(width, '0');
  b_fraction.resize(width, '0');
  return a_fraction > b_fraction;
}

std::vector<std::string> slack_conversation_ids(const json& list) {
  std::vector<std::string> ids;
  const json* channels = platform_member(list, "channels");
  if (!channels || !channels->is_array()) return ids;
  for (const json& channel : *channels)
    if (const json* id = platform_member(channel, "id"); id && id->is_string()) ids.push_back(id->get<std::string>());
  return ids;
}

std::vector<SlackMessage> slack_history_messages(const json& history, std::string_view channel_id,
                                                 std::string_view last_seen) {
  std::vector<SlackMessage> taken;
  const json* messages = platform_member(history, "messages");
  if (!messages || !messages->is_array()) return taken;
  // Slack lists the newest first; the walk goes from the oldest.
  for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
    const std::string ts = platform_text(*it, "ts");
    const std::string text = platform_text(*it, "text");
    if (ts.empty() || text.empty() || platform_member(*it, "bot_id") || !platform_text(*it, "subtype").empty()) continue;
    // The stored position, and anything before it that a server sends all the same, was handled.
    if (!last_seen.empty() && !slack_ts_after(ts, last_seen)) continue;
    taken.push_back(SlackMessage{std::string(channel_id), ts, text});
  }
  return taken;
}

std::vector<SlackMessage> slack_poll_cycle(const http::HttpClient& client, std::string_view bot_token) {
  if (!slack_ok(slack_call(client, bot_token, http::Method::Post, "auth.test"))) {
    log::warn(kSlackTarget, "Token 无效或网络异常，5s 后重试");
    return {};
  }
  const json list = slack_call(client, bot_token, http::Method::Get, "conversations.list?types=public_channel,im&limit=20");
  std::vector<SlackMessage> fresh;
  for (const std::string& id : slack_conversation_ids(list)) {
    const std::string account = slack_conversation_account(bot_token, id);
    const std::string last_seen = get_remote_cursor(kSlackCursorChannel, account).value_or("");
    const json history = slack_call(client, bot_token, http::Method::Get,
                                    "conversations.history?channel=" + http::form_urlencode(id) +
                                        "&limit=5&oldest=" + http::form_urlencode(last_seen.empty() ? "0" : last_seen));
    std::vector<SlackMessage> taken = slack_history_messages(history, id, last_seen);
    if (taken.empty()) continue;
    set_remote_cursor(kSlackCursorChannel, account, taken.back().ts);
    fresh.insert(fresh.end(), taken.begin(), taken.end());
  }
  return fresh;
}

void slack_reply_worker(const BotInbound& inbound, const http::HttpClient& client, std::string_view bot_token,
                        const SlackMessage& message) {
  const std::string reply = inbound("slack:" + message.channel_id, message.text, "ts:" + message.ts);
  if (reply.empty()) return;
  const std::string rendered = adapt_markdown(reply, MarkdownTarget::PlainText);
  const auto posted = slack_post_message(client, bot_token, message.channel_id, rendered);
  if (!posted) {
    log::warn(kSlackTarget, "chat.postMessage 失败: " + posted.error().full_text());
    return;
  }
  const json answer = json::parse(posted->body, nullptr, false);
  if (answer.is_discarded())
    log::warn(kSlackTarget, "chat.postMessage 失败: " + posted->body);
  else if (!slack_ok(answer))
    log::warn(kSlackTarget, "chat.postMessage 失败: " + platform_text(answer, "error"));
}

void run_slack_poll(std::string_view bot_token, const BotInbound& inbound, const http::HttpClient& client,
                    std::chrono::milliseconds interval, std::stop_token stop) {
  BotWorkers workers(kSlackTarget);
  const std::string token(bot_token);
  while (pause_unless_stopped(interval, stop)) {
    for (SlackMessage& message : slack_poll_cycle(client, token))
      (void)workers.start("zelt-slack-turn", [&inbound, &client, token, message = std::move(message)] {
        slack_reply_worker(inbound, client, token, message);
      });
  }
  workers.wait_all();
}

void slack_poll_loop(std::string bot_token) {
  const http::HttpClient client;
  const BotInbound inbound = process_bot_inbound();
  const std::stop_source never;
  for (;;) run_slack_poll(bot_token, inbound, client, kSlackPollInterval, never.get_token());
}

}  // namespace zelt::remote
