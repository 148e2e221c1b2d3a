// The digest file of a digest task and its mailing by the system itself. Digest tasks write their
// report into a Markdown file under the project's ".zelt-agent" folder and mail it by naming that
// file as the body; the prompt may name the file. When the model never managed to send, the run
// mails the file on its own to the address found in the task's notify target or its prompt.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::config {
struct AiConfig;
}  // namespace zelt::config

namespace zelt::scheduled_task {

// The first token of `text` (between white space, quotes, brackets, braces, "," and ";") that
// holds ".zelt-agent/" and ends with ".md"; none without one. Pure.
std::optional<std::string> find_agent_markdown_path(std::string_view text);

// The token find_agent_markdown_path finds in the prompt, as written (not joined to a root), else
// ".zelt-agent/digest.md". Pure.
std::string digest_file_path(std::string_view prompt);

// The recipient of a digest: the address of a notify target that holds "@" (when not empty), else
// the first address of the prompt with "@" and "." in it, word by word and then around each "@".
// Pure.
std::optional<std::string> find_recipient_email(std::string_view prompt, const std::optional<std::string>& notify_target);

// Mails the task's digest file itself: the file under the workspace root (the prompt's path, else
// the default one) must hold 120 characters or more and a recipient must be found; the subject is
// "[{task name}] {local date of `now`}"; the mail goes out with the configuration's mail settings
// (their check, the plain password, the sender address, the SMTP send). None when the mail went
// out, else the reason. Reads one file and blocks while the mail is sent; writes nothing, retries
// nothing. Any thread.
std::optional<std::string> send_digest_file_directly(const config::AiConfig& config, std::string_view task_name,
                                                     std::string_view prompt,
                                                     const std::optional<std::string>& notify_target,
                                                     std::chrono::system_clock::time_point now =
                                                         std::chrono::system_clock::now());

}  // namespace zelt::scheduled_task
