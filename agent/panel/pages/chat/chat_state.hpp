// The Chat page's state, kept in the panel's application object: the conversation as shown, the
// choices of agent, profile and topic, the chat settings, and the state of the running chat job
// with the receiving end of its worker's events. `apply_chat_worker_events` is the step of every
// frame that carries those events into the state before any page is drawn. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/panel/app/workers/chat_job_worker.hpp"

namespace zelt::panel {

struct PanelApp;

// One line of the conversation. The panel writes the roles "user", "ai" (a reply, empty while it
// has not started), "system" (a confirmation request) and "error"; a stored conversation's lines
// keep the server's role.
struct ChatLine {
  std::string role;
  std::string text;
  bool operator==(const ChatLine&) const = default;
};

struct AgentChoice {
  std::string id, name;
};
// An agent with its system prompt, for the pages that show prompts.
struct AgentPrompt {
  std::string id, name, system_prompt;
};
struct ApiProfileChoice {
  std::string id, name, model;  // name and model may be empty
};
struct TopicEntry {
  std::string id, label;
};
using PendingTool = PendingToolSummary;

struct ChatPageState {
  std::vector<ChatLine> chat_messages;
  std::string chat_input;
  std::string chat_status;  // under the message list; hidden when empty
  std::string active_agent_id = "assistant";
  std::vector<AgentChoice> agents;
  std::vector<AgentPrompt> agent_prompts;
  std::string current_conversation_id;  // empty: a new topic
  std::vector<TopicEntry> conversations;
  // The job that is polled after, or waits for, a confirmation (the id reaches the page only then).
  std::string chat_job_id;
  std::vector<PendingTool> pending_tools;
  std::vector<ApiProfileChoice> api_profiles;
  std::string active_api_id;  // empty: the agent's default profile
  std::string project_root;   // as typed
  bool chat_busy = false;     // a worker submits or polls
  bool awaiting_confirmation = false;
  bool chat_meta_loaded = false;  // the chat settings were read since the page was last entered
  bool streaming_enabled = true;
  bool plan_first_enabled = false;
  // The events of the newest worker; replacing it closes the old channel, whose events are lost.
  std::shared_ptr<ChatEventChannel> chat_receiver;
  // Where the worker that stopped for the confirmation stood in the job's stream.
  StreamPosition resume_position;
  // The pause between polls and their limit, for every worker the page starts.
  ChatPolling polling;
  // The height the rows under the message list took in the last frame, so the list leaves them
  // room.
  float rows_below_list = 0;

  // Drops the receiving end (and closes its channel, so the worker's further sends are refused).
  void drop_receiver();
  // A new channel whose receiving end replaces the current one; the sending end for the worker.
  std::shared_ptr<ChatEventChannel> new_receiver();
};

// Takes every waiting event of `chat_receiver` without blocking and applies it in order; after the
// last, drops the receiver when the job ended or waits, and reloads the topic list after a Done.
void apply_chat_worker_events(PanelApp& app);

}  // namespace zelt::panel
