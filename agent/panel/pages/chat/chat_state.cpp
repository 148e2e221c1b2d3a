#include "agent/panel/pages/chat/chat_state.hpp"

#include <fmt/format.h>

#include "agent/panel/app/panel_app.hpp"

namespace zelt::panel {

namespace {

bool last_is_empty_reply(const ChatPageState& chat) {
  return !chat.chat_messages.empty() && chat.chat_messages.back().role == "ai" && chat.chat_messages.back().text.empty();
}

// The job is over (done or failed): back to idle.
void end_job(ChatPageState& chat) {
  chat.chat_busy = false;
  chat.awaiting_confirmation = false;
  chat.pending_tools.clear();
  chat.chat_job_id.clear();
  chat.chat_status.clear();
}

enum class Outcome { Continues, Stops, Finished };

struct Apply {
  ChatPageState& chat;

  Outcome operator()(chat_event::Delta& e) const {
    if (!chat.chat_messages.empty() && chat.chat_messages.back().role == "ai") chat.chat_messages.back().text += e.text;
    return Outcome::Continues;
  }
  Outcome operator()(chat_event::Progress& e) const {
    chat.chat_status = std::move(e.text);
    return Outcome::Continues;
  }
  Outcome operator()(chat_event::NewMessage&) const {
    // Send and a confirmation each leave an empty reply line already; a new message fills it.
    if (!last_is_empty_reply(chat)) chat.chat_messages.push_back({"ai", ""});
    return Outcome::Continues;
  }
  Outcome operator()(chat_event::NeedsConfirm& e) const {
    chat.chat_job_id = std::move(e.job_id);
    chat.awaiting_confirmation = true;
    chat.chat_busy = false;
    std::string text = e.progress + "\n";
    for (const PendingTool& tool : e.tools) text += fmt::format("🔧 {} · {}\n", tool.name, tool.summary);
    chat.pending_tools = std::move(e.tools);
    chat.resume_position = std::move(e.position);
    chat.chat_messages.push_back({"system", std::move(text)});
    chat.chat_status = "请选择下方按钮或输入 1/2/3 确认";
    return Outcome::Stops;
  }
  Outcome operator()(chat_event::ConversationChanged& e) const {
    if (e.conversation_id.empty() || e.conversation_id == chat.current_conversation_id) return Outcome::Continues;
    // With no topic open (a first message), the job's new conversation is simply taken over: the
    // task did not move to another topic.
    if (!chat.current_conversation_id.empty()) chat.chat_status = "已授权，任务在新话题继续";
    chat.current_conversation_id = std::move(e.conversation_id);
    return Outcome::Continues;
  }
  Outcome operator()(chat_event::Done& e) const {
    // The reply goes on the reply line: an empty one takes it; a streamed one that the reply holds
    // whole is completed by it (the polls may have missed the stream's last text before the round
    // ended); any other streamed text stays as shown. Never a second line.
    if (!chat.chat_messages.empty() && chat.chat_messages.back().role == "ai") {
      std::string& shown = chat.chat_messages.back().text;
      if (shown.empty() || (!e.reply.empty() && e.reply.find(shown) != std::string::npos)) shown = std::move(e.reply);
    }
    // A job that names no conversation leaves the open one.
    if (!e.conversation_id.empty()) chat.current_conversation_id = std::move(e.conversation_id);
    end_job(chat);
    return Outcome::Finished;
  }
  Outcome operator()(chat_event::Failed& e) const {
    chat.chat_messages.push_back({"error", std::move(e.text)});
    end_job(chat);
    return Outcome::Stops;
  }
};

}  // namespace

void ChatPageState::drop_receiver() {
  if (chat_receiver) chat_receiver->close();
  chat_receiver.reset();
}

std::shared_ptr<ChatEventChannel> ChatPageState::new_receiver() {
  drop_receiver();
  chat_receiver = std::make_shared<ChatEventChannel>();
  return chat_receiver;
}

void apply_chat_worker_events(PanelApp& app) {
  ChatPageState& chat = app.chat;
  if (!chat.chat_receiver) return;
  bool ended = false, done = false;
  // The receiver is kept in a local: an event may not replace it, but the batch ends with it.
  const std::shared_ptr<ChatEventChannel> receiver = chat.chat_receiver;
  while (auto event = receiver->try_receive()) {
    const Outcome outcome = std::visit(Apply{chat}, *event);
    ended = ended || outcome != Outcome::Continues;
    done = done || outcome == Outcome::Finished;
  }
  if (ended) chat.drop_receiver();
  if (done) refresh_conversations(app);
}

}  // namespace zelt::panel
