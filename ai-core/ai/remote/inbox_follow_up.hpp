// The follow-up of a remote turn: when inbox messages of the same chat are still unconsumed at the
// end of a turn, a thread of its own handles them as one further inbound message and sends the
// answer to the chat. The thread owns copies of what it needs and ends after one reply.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"

namespace zelt::remote {

struct InboxFollowUpJob {
  config::AiConfig config;
  std::string source_key;  // the chat source, such as the channel name and chat id
  std::string text;        // the leftover messages joined
};

// The two neighbours the follow-up uses: the handling of one inbound remote message (its reply
// text, no attachments) and the delivery of a text to the source's chat over the process-wide
// remote runtime's channel senders (which logs its own failures). Empty slots: no reply, nothing
// sent.
struct InboxFollowUpServices {
  std::function<std::string(const config::AiConfig&, std::string_view source_key, std::string_view text)> handle_inbound;
  std::function<void(std::string_view source_key, std::string_view reply)> send_to_chat;
};

// Installs the services (start-up; tests install and reset).
void install_inbox_follow_up_services(InboxFollowUpServices services);

// The thread body: the reply is sent untrimmed unless it is blank.
void answer_inbox_leftovers_thread(InboxFollowUpJob job);

}  // namespace zelt::remote
