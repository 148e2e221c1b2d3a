#include "ai/terminal/terminal_line.hpp"

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ai/config_store/config_store.hpp"
#include "ai/session/session.hpp"
#include "ai/session/steering_state.hpp"
#include "ai/slash/slash_catalogue.hpp"
#include "ai/slash/slash_command.hpp"
#include "ai/slash/slash_executor.hpp"
#include "ai/terminal/session_listing.hpp"
#include "ai/terminal/terminal_chat.hpp"
#include "base/utf8.hpp"

namespace zelt::terminal {

namespace {

using Outcome = TerminalLineOutcome;

// The shared executor marks its requests for remote chats; the console shows the words alone.
Outcome reply(std::string text) { return Outcome{Outcome::Reply{slash::without_channel_markup(text)}}; }

enum class Switch { On, Off, Other };

Switch switch_word(std::string_view word, bool plan_words) {
  if (word == "1" || word == "on" || word == "true" || (plan_words && word == "开")) return Switch::On;
  if (word == "0" || word == "off" || word == "false" || (plan_words && word == "关")) return Switch::Off;
  return Switch::Other;
}

std::string join(const std::vector<std::string_view>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

// The session's configuration is the global file merged with the project's overlay and the
// chat's model override; writing it whole would copy the overlay (an untrusted file of the
// project) and the run's model into the global file. Only the key the command changed is written.
void save_key(const std::function<void(config::AiConfig&)>& change) {
  (void)config_store::update_ai_config([&](config::AiConfig& global) -> Result<void> {
    change(global);
    return {};
  });
}

Outcome run_shared(std::string_view line, session::Session& session) {
  auto command = slash::parse_slash_command(line);
  if (!command) return Outcome{Outcome::Ignore{}};
  if (std::holds_alternative<slash::cmd::Help>(*command)) return reply(slash::terminal_slash_help_text());
  const std::size_t known = session.ui_messages().size();
  std::string text = slash::run_slash_command(session, std::move(*command), std::nullopt);
  // The echo of a steering text the command took in follows its answer: the line chat shows no
  // user bubbles, and the echo says the text reached the turn's steering.
  const auto& messages = session.ui_messages();
  for (std::size_t i = known; i < messages.size(); ++i)
    if (messages[i].role == chat::UiRole::User && messages[i].text.starts_with(session::kSteeringEchoPrefix))
      text += fmt::format("\n{}", messages[i].text);
  return reply(std::move(text));
}

const char* on_off(bool on) { return on ? "开" : "关"; }

}  // namespace

TerminalLineOutcome handle_terminal_line(std::string_view line, session::Session& session) {
  if (!line.starts_with('/')) return Outcome{Outcome::Ignore{}};
  const auto words = base::split_unicode_space(line);
  const std::string_view word = words.empty() ? line : words.front();
  const bool has_args = words.size() > 1;

  if (word == "/q" || word == "/exit" || word == "/quit") return Outcome{Outcome::Exit{}};

  if (word == "/del" || word == "/delete") {
    const std::string rebuilt = has_args ? "/delete " + join(words, 1) : std::string("/delete");
    auto command = slash::parse_slash_command(rebuilt);
    if (!command) return reply("用法: /delete [话题ID]");
    return reply(slash::run_slash_command(session, std::move(*command), std::nullopt));
  }

  if (word == "/stream") {
    if (!has_args) return reply(fmt::format("流式输出: {}", on_off(session.config.streaming_enabled)));
    const Switch s = switch_word(words[1], false);
    if (s == Switch::Other) return reply("用法: /stream on|off");
    const bool on = s == Switch::On;
    session.config.streaming_enabled = on;
    save_key([on](config::AiConfig& c) { c.streaming_enabled = on; });
    return reply(fmt::format("流式输出: {}", on_off(on)));
  }

  if (word == "/project" && has_args) {
    const std::string root = join(words, 1);
    session.config.project_root = root;
    save_key([&root](config::AiConfig& c) { c.project_root = root; });
    return reply(fmt::format("项目目录: {}", root));
  }

  if (word == "/planmode" || word == "/plan-first") {
    if (!has_args)
      return reply(fmt::format("计划模式: {}（远程可用 ? 前缀开启本会话）", on_off(plan_mode_in_force(session))));
    const Switch s = switch_word(words[1], true);
    if (s == Switch::Other) return reply("用法: /planmode on|off");
    const bool on = s == Switch::On;
    session.config.plan_first_enabled = on;
    session.plan_mode = on;
    save_key([on](config::AiConfig& c) { c.plan_first_enabled = on; });
    return reply(on ? "计划模式: 开（先规划澄清，获批后再执行写操作）" : "计划模式: 关");
  }

  if (word == "/sessions") return reply(chat_sessions_listing(session.agent_id));

  return run_shared(line, session);
}

}  // namespace zelt::terminal
