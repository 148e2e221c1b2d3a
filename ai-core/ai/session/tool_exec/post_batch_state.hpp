// What a tool batch leaves for after it: screenshots for the model to look at, user texts that
// may not enter the conversation yet, a permission granted during the batch with the request it
// had stopped, a new topic asked for, and a reset of the task context. Held by the Session;
// emptied by the post-batch flushes (post_batch.hpp) on the driver thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelt::session {

// A screenshot a tool took for the model: the image file (from the tool itself, never from text
// a tool returned) and what the tool said about it.
struct ToolScreenshot {
  std::string path;
  nlohmann::json description = nlohmann::json::object();
};

struct PostBatchState {
  std::vector<ToolScreenshot> pending_screenshots;
  // Texts waiting until the conversation allows a user message, in delivery order.
  std::vector<std::string> deferred_user_texts;
  // Set when a permission was granted during the batch; the user's request it had stopped.
  bool permission_resume = false;
  std::string interrupted_request;
  std::optional<std::string> new_topic_request;
  // Set by the task board tool when it clears the board.
  bool task_context_reset = false;
  // A message from a remote chat waiting for the session; the resumption waits for it.
  std::optional<std::string> pending_remote_message;
  // The note the request builder puts before the conversation.
  std::optional<std::string> context_note;
  // Brings a remote observer of the session up to date after a reset. Empty: no observer.
  std::function<void()> update_remote_observer;
};

}  // namespace zelt::session
