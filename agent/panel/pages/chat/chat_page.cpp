#include "agent/panel/pages/chat/chat_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "ai/session/confirm_prompt.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

struct RoleTag {
  std::string_view text;  // a message key for the user's tag, else the text itself
  ui::Rgb colour;
};

RoleTag role_tag(std::string_view role) {
  if (role == "ai" || role == "assistant") return {"AI", {100, 200, 120}};
  if (role == "user") return {"zelt-agent-panel-you", {120, 170, 255}};
  if (role == "system") return {"⚠️", {220, 180, 80}};
  return {"!", {233, 69, 96}};
}

struct ConfirmButton {
  std::string_view key;
  std::string_view command;
  std::string_view id;
};
constexpr std::array<ConfirmButton, 7> kConfirmButtons = {{
    {"zelt-agent-panel-confirm-allow", "1", "confirm_allow"},
    {"zelt-agent-panel-confirm-deny", "2", "confirm_deny"},
    {"zelt-agent-panel-confirm-allow-all", "3", "confirm_allow_all"},
    {"zelt-agent-panel-confirm-deny-all", "4", "confirm_deny_all"},
    {"zelt-agent-panel-confirm-always", "5", "confirm_always"},
    {"zelt-agent-panel-confirm-trust-all", "trust all", "confirm_trust_all"},
    {"zelt-agent-panel-confirm-abort", "6", "confirm_abort"},
}};

constexpr float kComboWidth = 200;

// The next item of the top bar: on the same row while `text` and `extra` points more fit, else on
// the next row (all of the bar's items stay inside a narrow window).
void next_in_bar(std::string_view text, float extra = 0) {
  const float width = text.empty() ? 0 : ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 24;
  ui::wrap_same_line(width + extra);
}

std::string profile_label(const ApiProfileChoice& profile) {
  return profile.model.empty() ? profile.name : fmt::format("{} · {}", profile.name, profile.model);
}

// The job goes on after a confirmation the agent accepted: an empty reply line takes the rest.
void confirmation_accepted(PanelApp& app) {
  ChatPageState& chat = app.chat;
  chat.awaiting_confirmation = false;
  chat.pending_tools.clear();
  chat.chat_status = "已提交确认，继续执行…";
  chat.chat_messages.push_back({"ai", ""});
  start_chat_job_polling(app);
}

void send_confirmation(PanelApp& app, std::string_view command) {
  if (auto confirmed = api_chat_confirm(app.client, app.chat.chat_job_id, command); !confirmed) {
    app.chat.chat_status = fmt::format("确认失败: {}", confirmed.error().message);
    return;
  }
  confirmation_accepted(app);
}

void worker_not_started(ChatPageState& chat) {
  chat.drop_receiver();
  chat.chat_busy = false;
  chat.chat_messages.push_back({"error", "无法启动对话线程"});
}

void start_chat_job(PanelApp& app, std::string text) {
  ChatPageState& chat = app.chat;
  chat.chat_messages.push_back({"user", text});
  chat.chat_messages.push_back({"ai", ""});
  chat.chat_input.clear();
  chat.chat_busy = true;
  chat.chat_status = "思考中…";
  auto events = chat.new_receiver();
  ChatSubmission submission{std::move(text), chat.active_agent_id, chat.current_conversation_id, chat.active_api_id,
                            chat.plan_first_enabled};
  const bool started = start_chat_worker([submission = std::move(submission), client = app.client, events,
                                          polling = chat.polling]() mutable {
    chat_submit_worker(std::move(submission), std::move(client), std::move(events), polling);
  });
  if (!started) worker_not_started(chat);
}

// A text typed while a job waits for its confirmation: a reply word is sent as its command.
void typed_confirmation(PanelApp& app, const std::string& text, ui::FieldId input) {
  ChatPageState& chat = app.chat;
  const auto command = typed_confirmation_command(text);
  if (!command) {
    chat.chat_status = "当前有待确认操作，请回复 1/2/3、允许/拒绝/全部信任，或 allow/reject/trust all";
    return;
  }
  chat.chat_messages.push_back({"user", text});
  chat.chat_input.clear();
  ui::clear_edited_field(input);
  send_confirmation(app, *command);
}

void send_message(PanelApp& app, ui::FieldId input) {
  ChatPageState& chat = app.chat;
  std::string text = base::trimmed_unicode_space(chat.chat_input);
  if (text.empty()) return;
  if (chat.awaiting_confirmation && !chat.chat_job_id.empty()) {
    typed_confirmation(app, text, input);
  } else if (!chat.chat_busy) {
    start_chat_job(app, std::move(text));
    ui::clear_edited_field(input);
  }
}

void save_setting(PanelApp& app, const json& change, std::string_view failure) {
  if (auto saved = api_save_config(app.client, change); !saved)
    app.chat.chat_status = fmt::format(fmt::runtime(failure), saved.error().message);
}

void draw_topic_widgets(PanelApp& app, bool en) {
  ChatPageState& chat = app.chat;
  next_in_bar(localized_text(en, "zelt-agent-panel-new-topic"));
  if (ui::button(localized_text(en, "zelt-agent-panel-new-topic"), "new_topic")) {
    auto created = api_new_conversation(app.client, chat.active_agent_id, std::nullopt);
    if (!created) {
      chat.chat_status = fmt::format("新建话题失败: {}", created.error().message);
    } else if (const auto id = created->is_object() ? created->find("id") : created->end();
               created->is_object() && id != created->end() && id->is_string()) {
      open_conversation(app, id->get<std::string>());
      refresh_conversations(app);
    }
  }
  next_in_bar(localized_text(en, "zelt-agent-panel-refresh-topics"));
  if (ui::button(localized_text(en, "zelt-agent-panel-refresh-topics"), "refresh_topics")) refresh_conversations(app);
  next_in_bar({}, kComboWidth);
  const std::string new_topic = localized_text(en, "zelt-agent-panel-new-topic-plus");
  std::string preview = new_topic;
  if (!chat.current_conversation_id.empty()) {
    preview = localized_text(en, "zelt-agent-panel-current-topic");
    for (const TopicEntry& topic : chat.conversations)
      if (topic.id == chat.current_conversation_id) preview = topic.label;
  }
  std::vector<ui::ComboEntry> entries{{new_topic, chat.current_conversation_id.empty()}};
  for (const TopicEntry& topic : chat.conversations)
    entries.push_back({topic.label, topic.id == chat.current_conversation_id});
  const int picked = ui::combo("conv", preview, entries);
  if (picked == 0) {
    chat.current_conversation_id.clear();
    chat.chat_messages.clear();
  } else if (picked > 0) {
    const std::string id = chat.conversations[static_cast<std::size_t>(picked - 1)].id;
    open_conversation(app, id);
  }
}

}  // namespace

std::optional<std::string> typed_confirmation_command(std::string_view text) {
  if (!session::looks_like_confirm_reply(text)) return std::nullopt;
  return session::parse_confirm_choice(text);
}

void draw_chat_top_bar(PanelApp& app, bool en) {
  ChatPageState& chat = app.chat;
  ui::label("Agent");
  ui::same_line();
  std::string agent_shown = chat.active_agent_id;
  std::vector<ui::ComboEntry> agents;
  for (const AgentChoice& agent : chat.agents) {
    if (agent.id == chat.active_agent_id) agent_shown = agent.name;
    agents.push_back({agent.name, agent.id == chat.active_agent_id});
  }
  if (const int picked = ui::combo("agent", agent_shown, agents); picked >= 0) {
    chat.active_agent_id = chat.agents[static_cast<std::size_t>(picked)].id;
    chat.current_conversation_id.clear();
    chat.chat_messages.clear();
    refresh_conversations(app);
  }

  next_in_bar("API", kComboWidth);
  ui::label("API");
  ui::same_line();
  const std::string default_profile = localized_text(en, "zelt-agent-panel-api-default");
  std::string profile_shown = chat.active_api_id.empty() ? default_profile : chat.active_api_id;
  std::vector<ui::ComboEntry> profiles{{default_profile, chat.active_api_id.empty()}};
  for (const ApiProfileChoice& profile : chat.api_profiles) {
    if (!chat.active_api_id.empty() && profile.id == chat.active_api_id) profile_shown = profile_label(profile);
    profiles.push_back({profile_label(profile), profile.id == chat.active_api_id});
  }
  if (const int picked = ui::combo("chat_api", profile_shown, profiles); picked == 0) {
    chat.active_api_id.clear();
  } else if (picked > 0) {
    chat.active_api_id = chat.api_profiles[static_cast<std::size_t>(picked - 1)].id;
  }

  next_in_bar(localized_text(en, "zelt-agent-panel-project"), 160);
  ui::label(localized_text(en, "zelt-agent-panel-project"));
  ui::same_line();
  ui::hinted_text_field("chat_project", localized_text(en, "zelt-agent-panel-project-root-hint"), chat.project_root, 160);
  next_in_bar(localized_text(en, "zelt-agent-panel-save-project"));
  if (ui::button(localized_text(en, "zelt-agent-panel-save-project"), "save_project")) {
    const std::string trimmed = base::trimmed_unicode_space(chat.project_root);
    auto saved = api_save_config(app.client, json{{"project_root", trimmed.empty() ? json(nullptr) : json(trimmed)}});
    chat.chat_status = saved ? std::string("项目目录已保存") : fmt::format("保存失败: {}", saved.error().message);
  }
  next_in_bar(localized_text(en, "zelt-agent-panel-streaming"), 30);
  if (ui::checkbox(localized_text(en, "zelt-agent-panel-streaming"), chat.streaming_enabled, "chat_streaming"))
    save_setting(app, json{{"streaming_enabled", chat.streaming_enabled}}, "流式设置保存失败: {}");
  next_in_bar(localized_text(en, "zelt-agent-panel-plan"), 30);
  if (ui::checkbox(localized_text(en, "zelt-agent-panel-plan"), chat.plan_first_enabled, "chat_plan"))
    save_setting(app, json{{"plan_first_enabled", chat.plan_first_enabled}}, "计划模式保存失败: {}");
  ui::tooltip(localized_text(en, "zelt-agent-panel-plan-hint"));
  draw_topic_widgets(app, en);
}

void draw_chat_messages(PanelApp& app, bool en) {
  const std::vector<ChatLine>& lines = app.chat.chat_messages;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const RoleTag tag = role_tag(lines[i].role);
    ui::colored_label(tag.colour, lines[i].role == "user" ? localized_text(en, tag.text) : std::string(tag.text));
    ui::push_id_scope(fmt::format("msg{}", i));
    ui::selectable_text("msg", lines[i].text);
    ui::pop_id_scope();
    ui::vertical_space(8);
  }
}

void draw_confirmation_row(PanelApp& app, bool en) {
  bool first = true;
  for (const ConfirmButton& b : kConfirmButtons) {
    const std::string text = localized_text(en, b.key);
    if (!first) ui::wrap_same_line(ImGui::CalcTextSize(text.c_str()).x + 24);
    first = false;
    if (ui::button(text, b.id) && !app.chat.chat_job_id.empty()) send_confirmation(app, b.command);
  }
}

void draw_chat_log_row(PanelApp& app, bool en) {
  ConnectPageState& services = app.connect;
  // The openers' failures are not shown on this page.
  if (ui::button(localized_text(en, "zelt-agent-panel-service-logs"), "chat_service_log") && services.open_service_log)
    (void)services.open_service_log();
  ui::same_line();
  if (ui::button(localized_text(en, "zelt-agent-panel-chat-logs"), "chat_chat_log") && services.open_chat_log)
    (void)services.open_chat_log();
  ui::same_line();
  if (ui::button(localized_text(en, "zelt-agent-panel-log-dir"), "chat_log_dir") && services.open_log_dir)
    (void)services.open_log_dir();
}

void draw_chat_input_row(PanelApp& app, bool en) {
  ChatPageState& chat = app.chat;
  const ui::FieldId input = ui::field_id("chat_input");
  const float width = ImGui::GetContentRegionAvail().x - 70;
  // A job runs and no confirmation waits: Send is off, and Enter is the field's line break.
  const bool running = chat.chat_busy && !chat.awaiting_confirmation;
  const auto typed = ui::message_text_field(
      "chat_input", chat.chat_input, 4, width,
      localized_text(en, chat.awaiting_confirmation ? "zelt-agent-panel-hint-confirm" : "zelt-agent-panel-hint-normal"),
      !running);
  ui::same_line();
  ImGui::BeginGroup();
  ui::begin_disabled(running);
  const bool send = ui::button(localized_text(en, "zelt-agent-panel-send"), "chat_send");
  ui::end_disabled();
  bool stop = false;
  if (running) {
    stop = ui::button(localized_text(en, "zelt-agent-panel-stop"), "chat_stop");
    ui::tooltip(localized_text(en, "zelt-agent-panel-stop-hint"));
  }
  ImGui::EndGroup();
  if (stop) {
    if (chat.chat_job_id.empty()) {
      chat.chat_status = localized_text(en, "zelt-agent-panel-no-job-to-stop");
    } else if (auto aborted = api_chat_abort(app.client, chat.chat_job_id)) {
      chat.chat_status = localized_text(en, "zelt-agent-panel-abort-requested");
    } else {
      chat.chat_status = localized_text_args(en, "zelt-agent-panel-abort-failed", {{"error", aborted.error().message}});
    }
  }
  if (send || (typed.enter && !running && !ui::ime_active(input))) send_message(app, input);
}

void start_chat_job_polling(PanelApp& app) {
  ChatPageState& chat = app.chat;
  if (chat.chat_job_id.empty()) return;
  chat.chat_busy = true;
  auto events = chat.new_receiver();
  const bool started = start_chat_worker([job = chat.chat_job_id, position = chat.resume_position, client = app.client,
                                          events, polling = chat.polling]() mutable {
    chat_resume_worker(std::move(job), std::move(position), std::move(client), std::move(events), polling);
  });
  if (!started) worker_not_started(chat);
}

void draw_chat_page(PanelApp& app) {
  ChatPageState& chat = app.chat;
  const bool en = app.is_english;
  if (!chat.chat_meta_loaded) {
    chat.chat_meta_loaded = true;
    load_chat_meta(app);
  }
  draw_chat_top_bar(app, en);
  ui::vertical_space(3);
  ui::separator();
  ui::vertical_space(3);
  // The rows under the list keep their room: at least 80 points, or what they took last frame.
  const float list_height = std::max(ImGui::GetContentRegionAvail().y - std::max(80.0f, chat.rows_below_list), 40.0f);
  ui::begin_scroll_area("chat_list", list_height);
  draw_chat_messages(app, en);
  ui::end_scroll_area(ui::ScrollFollow::Bottom);
  const float below_from = ImGui::GetCursorPosY();
  if (!chat.chat_status.empty()) ui::hint(chat.chat_status);
  if (chat.awaiting_confirmation && !chat.chat_job_id.empty()) draw_confirmation_row(app, en);
  draw_chat_log_row(app, en);
  draw_chat_input_row(app, en);
  chat.rows_below_list = ImGui::GetCursorPosY() - below_from;
}

}  // namespace zelt::panel
