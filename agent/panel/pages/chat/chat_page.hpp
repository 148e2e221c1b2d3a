// The Chat page, the panel's first tab: the top bar (agent, API profile, project folder, the
// streaming and plan-first switches, the topics), the conversation, the status line, the tool
// confirmation row while a job waits, the log buttons, and the input row that sends a message as a
// chat job or stops one. Every request but the chat job's blocks the frame (the client's 120 s at
// most); the job runs on a worker whose events the frame step applies. GUI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::panel {

struct PanelApp;

// The whole page, top to bottom; the chat settings are read from the agent on its first frame.
void draw_chat_page(PanelApp& app);

// The parts of the page, in the order the page draws them.
void draw_chat_top_bar(PanelApp& app, bool english);
void draw_chat_messages(PanelApp& app, bool english);
void draw_confirmation_row(PanelApp& app, bool english);
void draw_chat_log_row(PanelApp& app, bool english);
void draw_chat_input_row(PanelApp& app, bool english);

// Polls the waiting job `chat_job_id` again on a new worker (after its confirmation), from where the
// last worker stood in its stream. Nothing without a job id.
void start_chat_job_polling(PanelApp& app);

// The command a typed confirmation reply sends, or none when the text is no reply ("1" to "6" or
// "trust all").
std::optional<std::string> typed_confirmation_command(std::string_view text);

}  // namespace zelt::panel
