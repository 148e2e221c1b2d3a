// The chat commands of team rooms, offered every chat text right after the bots' pairing gate:
// /bind, /unbind and /room (/绑定, /解绑, /房间) move a chat of an organisation channel between the
// lobby and work-item rooms and show its team, room log and roles; /pending, /approve and /deny
// (/待授权, /批准, /拒绝) let any chat list, approve or reject the unattended task calls that wait
// for its approval. Replies follow the configuration's `prompt_language` (English for `en`,
// Chinese otherwise). The caller's thread, except the approval worker that /approve starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/team_im/chat_approval.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::team_im {

// The reply to `text` when its first word (cut at "@", ASCII letters lower-cased) is one of the
// commands; none for any other text, which the caller handles on. `launch` starts the approval
// worker of an accepted /approve; when it cannot, the reply is the worker's failure report.
std::optional<std::string> handle_team_im_command(const config::AiConfig& config, std::string_view source,
                                                  std::string_view text,
                                                  const ChatApprovalLauncher& launch = start_chat_approval);

// Makes handle_team_im_command the remote bots' handler of team-room commands. Call once at start-up.
void install_team_im_commands();

}  // namespace zelt::team_im
