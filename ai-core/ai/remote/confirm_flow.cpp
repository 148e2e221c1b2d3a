#include "ai/remote/confirm_flow.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "ai/provider/text_case.hpp"
#include "ai/session/confirm_reply.hpp"
#include "ai/session/session.hpp"
#include "ai/session/tool_confirmation.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {

namespace {

using session::Session;

std::string valid_utf8(std::string_view text) {
  return base::is_valid_utf8(text) ? std::string(text) : base::decode_utf8_lossy(text);
}

// The words of well-formed UTF-8 `text`, split at runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0, start = 0;
  bool in_word = false;
  base::for_each_code_point(text, [&](char32_t cp) {
    std::string bytes;
    base::append_utf8(bytes, cp);
    if (base::trim_unicode_space(bytes).empty()) {
      if (in_word) words.push_back(text.substr(start, at - start));
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      start = at;
    }
    at += bytes.size();
  });
  if (in_word) words.push_back(text.substr(start));
  return words;
}

// A decimal number with an optional leading "+" that fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The 0-based index of a 1-based number of a parked call, when there is such a call.
std::optional<std::size_t> parked_index(std::string_view argument, std::size_t parked) {
  const auto number = parse_number(argument);
  if (!number || *number == 0 || *number > parked) return std::nullopt;
  return static_cast<std::size_t>(*number - 1);
}

// Logs what a failed operation answered; a reply that asked for it stays answered.
bool succeeded(const Result<void>& result) {
  if (!result) log::warn("ai.remote", result.error().message);
  return result.has_value();
}

std::optional<std::size_t> index_of_call(const Session& session, std::string_view call_id) {
  const auto& parked = session.pending_tool_calls;
  auto found = std::find_if(parked.begin(), parked.end(), [&](const auto& call) { return call.call_id == call_id; });
  if (found == parked.end()) return std::nullopt;
  return static_cast<std::size_t>(found - parked.begin());
}

std::vector<std::string> parked_call_ids(const Session& session) {
  std::vector<std::string> ids;
  for (const auto& call : session.pending_tool_calls) ids.push_back(call.call_id);
  return ids;
}

// Each call of `ids` still parked, in that order, by its position at that moment: running or
// rejecting one call moves the later ones up.
template <typename Act>
void for_each_still_parked(Session& session, const std::vector<std::string>& ids, Act&& act) {
  for (const std::string& id : ids)
    if (const auto index = index_of_call(session, id)) act(*index);
}

void allow_all(Session& session, ConfirmReplyServices& services) {
  for_each_still_parked(session, parked_call_ids(session),
                        [&](std::size_t index) { run_pending_call(session, index, services); });
}

// True when every parked call was rejected.
bool reject_all(Session& session, ConfirmReplyServices& services) {
  bool all = true;
  for_each_still_parked(session, parked_call_ids(session), [&](std::size_t index) {
    all = succeeded(services.reject_pending_call(session, index)) && all;
  });
  return all;
}

std::uint32_t trust_uses(const Session& session) {
  return std::min(session.config.task.remote_tool_trust_after_approvals, kMaxRemoteTrustUses);
}

void trust_tool_of(Session& session, std::size_t index, ConfirmReplyServices& services) {
  const std::uint32_t uses = trust_uses(session);
  if (uses == 0 || index >= session.pending_tool_calls.size()) return;
  services.grant_remote_trust(session, session.pending_tool_calls[index].tool_name, uses);
}

void trust_all(Session& session, ConfirmReplyServices& services) {
  if (const std::uint32_t uses = trust_uses(session); uses > 0) {
    std::vector<std::string> tools;
    for (const auto& call : session.pending_tool_calls) tools.push_back(call.tool_name);
    for (const std::string& tool : tools) services.grant_remote_trust(session, tool, uses);
  }
  allow_all(session, services);
}

bool trust_and_run(Session& session, std::size_t index, ConfirmReplyServices& services) {
  trust_tool_of(session, index, services);
  return run_pending_call(session, index, services);
}

// The abort words, whose answer is true once the interruption was asked for.
bool abort_batch(Session& session, ConfirmReplyServices& services) {
  succeeded(services.interrupt_pending_batch(session));
  return true;
}

bool reject_one(Session& session, std::size_t index, ConfirmReplyServices& services) {
  succeeded(services.reject_pending_call(session, index));
  return true;
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Step 6 of the reply grammar: a verb with an optional argument.
bool apply_verb(Session& session, std::string_view reply, ConfirmReplyServices& services) {
  const std::vector<std::string_view> words = split_words(reply);
  if (words.empty()) return false;
  const std::string_view verb = words[0];
  const std::optional<std::string_view> argument = words.size() > 1 ? std::optional(words[1]) : std::nullopt;
  const std::size_t parked = session.pending_tool_calls.size();
  const bool chinese_verb = verb == "允许" || verb == "拒绝" || verb == "信任";
  // "all" follows the English verbs, "全部" the Chinese ones.
  const bool all = argument && *argument == (chinese_verb ? "全部" : "all");
  // `parked` itself stands for "no parked call of that number".
  const std::size_t index = argument ? parked_index(*argument, parked).value_or(parked) : parked;
  const bool numbered = index < parked;

  if (is_one_of(verb, {"a", "yes", "approve", "允许"})) {
    if (all) {
      allow_all(session, services);
      return true;
    }
    return numbered && run_pending_call(session, index, services);
  }
  if (is_one_of(verb, {"r", "no", "reject", "拒绝"})) {
    if (all) return reject_all(session, services);
    return numbered && reject_one(session, index, services);
  }
  if (is_one_of(verb, {"trust", "信任"})) {
    if (all) {
      trust_all(session, services);
      return true;
    }
    return numbered && trust_and_run(session, index, services);
  }
  if (is_one_of(verb, {"都信任", "全部信任", "信任全部"})) {
    if (argument) return false;
    trust_all(session, services);
    return true;
  }
  if (is_one_of(verb, {"/abort", "中断", "中止"})) return abort_batch(session, services);
  return false;
}

}  // namespace

bool run_pending_call(Session& session, std::size_t index, ConfirmReplyServices& services) {
  if (index >= session.pending_tool_calls.size()) return false;
  if (succeeded(services.run_decided_tool_call(session, index, decided_call_context(session)))) return true;
  return session.pending_tool_calls.empty();
}

bool run_pending_call(Session& session, std::size_t index) {
  return run_pending_call(session, index, confirm_reply_services());
}

std::optional<std::string> parse_ticket_command(std::string_view text) {
  const std::string valid = valid_utf8(text);
  const std::string_view trimmed = base::trim_unicode_space(valid);
  constexpr std::array<std::string_view, 4> kPrefixes = {"/ticket approve ", "/ticket ", "ticket approve ", "票据 "};
  for (std::string_view prefix : kPrefixes) {
    if (!trimmed.starts_with(prefix)) continue;
    const std::string_view id = base::trim_unicode_space(trimmed.substr(prefix.size()));
    if (id.empty()) return std::nullopt;
    return std::string(id);
  }
  return std::nullopt;
}

bool apply_remote_confirm_reply(Session& session, std::string_view text, ConfirmReplyServices& services) {
  if (session.pending_tool_calls.empty()) return false;
  const std::string reply = provider::unicode_lower(base::trim_unicode_space(valid_utf8(text)));

  if (const auto ticket = parse_ticket_command(reply)) {
    if (auto approved = services.approve_by_ticket(session, *ticket, decided_call_context(session)); !approved)
      log::warn("ai.ticket", fmt::format("票据批准失败: {}", approved.error().message));
    return true;
  }

  if (reply == "1") return run_pending_call(session, 0, services);
  if (reply == "2") return reject_one(session, 0, services);
  if (reply == "3") {
    allow_all(session, services);
    return true;
  }
  if (reply == "4") return reject_all(session, services);
  if (reply == "5") return trust_and_run(session, 0, services);
  if (reply == "6") return abort_batch(session, services);
  if (reply == "7") {
    trust_all(session, services);
    return true;
  }

  if (reply == "/abort" || reply == "中断" || reply == "中止") return abort_batch(session, services);
  if (reply == "trust all") {
    trust_all(session, services);
    return true;
  }
  return apply_verb(session, reply, services);
}

bool apply_remote_confirm_reply(Session& session, std::string_view text) {
  return apply_remote_confirm_reply(session, text, confirm_reply_services());
}

namespace {

class SessionConfirmReplies : public session::ConfirmReplyServices {
 public:
  std::optional<std::string> reject_approval_ticket(Session& session, std::string_view id) override {
    (void)session::reject_pending_by_ticket(session, id);
    return std::nullopt;
  }
  bool apply_confirm_choice(Session& session, std::string_view choice) override {
    return apply_remote_confirm_reply(session, choice);
  }
};

}  // namespace

void install_session_confirm_replies() {
  session::install_confirm_reply_services(std::make_shared<SessionConfirmReplies>());
}

}  // namespace zelt::remote
