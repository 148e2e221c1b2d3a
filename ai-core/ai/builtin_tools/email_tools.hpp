// The e-mail tools the catalogue offers as the merged `email` tool (actions send, check, compose,
// download): sending through the configured SMTP account, listing and reading the IMAP INBOX,
// opening a prepared message in the user's mail program and saving an attachment into the
// project. Every path the model names passes the tool path admission. Blocking (the dispatcher's
// thread).
#pragma once

#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"
#include "mail/email_bodies.hpp"

namespace zelt::tools::builtin {

// The task runner's judgement of a mail a task run sends: true when its bodies are too short, a
// mere announcement or still progress talk. Installed at start-up by the task library; without it
// a task run's mail is refused with the text that the check is not available in this build.
using ScheduledMailBodyCheck = std::function<bool(const mail::EmailBodies& bodies)>;
void install_scheduled_mail_body_check(ScheduledMailBodyCheck check);

// `send_email` (also `compose_email_args`): the bodies, the sender with the agent's display name,
// the attachments, the task-run rule, the settings check, then the send.
std::expected<std::string, std::string> send_email(const nlohmann::json& arguments, const ToolContext& context);

// `check_email`: the newest (unread unless `include_read`) messages, or the one `uid` names.
std::expected<std::string, std::string> check_email(const nlohmann::json& arguments, const ToolContext& context);

// `compose_email`: opens the mail program with the message prepared; sends nothing.
std::expected<std::string, std::string> compose_email(const nlohmann::json& arguments);

// `download_email_attachment`: saves one attachment into `save_path`'s folder or the project's
// mail attachments folder.
std::expected<std::string, std::string> download_email_attachment(const nlohmann::json& arguments,
                                                                   const ToolContext& context);

}  // namespace zelt::tools::builtin
