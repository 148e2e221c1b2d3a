// The e-mail extension's small command language ("test", "send:收件人|主题|正文", "compose"), and
// opening a prepared message in the user's own mail program through a "mailto:" address (the
// `compose_email` tool uses that too). Blocking; any thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "ai/config/email_settings.hpp"

namespace zelt::mail {

// The mail settings of the configuration of the moment, the passwords in the clear.
struct MailSettingsInClear {
  config::EmailSettings settings;
  std::string smtp_password;
  std::string imap_password;
};
using MailSettingsSource = std::function<MailSettingsInClear()>;

// Runs one command: the action before the first ":" (trimmed, compared exactly), its argument
// after it. "send" mails a plain text, "test" answers the connection report, "compose" and
// "compose_from_selection" open the mail program; any other action fails. `settings` is asked
// only by "send" and "test".
std::expected<std::string, std::string> run_email_extension_command(std::string_view command,
                                                                    const MailSettingsSource& settings);

// Opens "mailto:{to}?cc=…&subject=…&body=…" (empty parameters left out, the recipient as given)
// with the desktop's handler. "已打开默认邮件客户端\n收件人: {to}\n主题: {subject}" or
// "打开邮件客户端失败: {error}".
std::expected<std::string, std::string> open_mail_compose(std::string_view to, std::string_view cc,
                                                          std::string_view subject, std::string_view body);

// The UTF-8 octets of `text` for a mailto parameter: letters, digits and "-._~" kept, a space as
// "%20", everything else as "%" and two upper-case hexadecimal digits.
std::string percent_encode_mailto(std::string_view text);

}  // namespace zelt::mail
