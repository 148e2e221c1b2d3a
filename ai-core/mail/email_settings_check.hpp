// Whether the user's mail settings work: the quick offline check every sender runs before
// sending, and the connection test behind the settings page's button (IMAP through curl, SMTP
// through the native probe, with the other common port and transport tried). Blocking; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/email_settings.hpp"
#include "mail/smtp_client.hpp"
#include "mail/mail_target.hpp"

namespace zelt::mail {

// Nothing when sending may start; else the message that says what is missing: the SMTP host,
// user or password, or a sender address (`sender` overrides `smtp_from` when not blank).
std::optional<std::string> validate_smtp_settings(const config::EmailSettings& settings,
                                                  std::string_view smtp_password,
                                                  std::optional<std::string_view> sender = std::nullopt);

// The two-line report "SMTP: …\nIMAP: …"; never fails.
std::string test_email_connection(const config::EmailSettings& settings, std::string_view smtp_password,
                                  std::string_view imap_password);

// One (port, transport) pair the SMTP test tries.
struct SmtpCandidate {
  std::uint16_t port = 0;
  EmailEncryption encryption = EmailEncryption::None;
  bool operator==(const SmtpCandidate&) const = default;
};

// The configured pair (port 0: the transport's default), then the other common one for 587, 465
// and an unset port with STARTTLS or TLS.
std::vector<SmtpCandidate> smtp_probe_candidates(std::uint16_t port, EmailEncryption encryption);

// "IMAP 连接成功: {STATUS output}" or the failure with its hint; through curl.
std::expected<std::string, std::string> test_imap_connection(const MailAccount& account);

// "SMTP 连接与登录成功 ({host}:{port}，{mode})" (with a notice when another port or transport
// than the configured one worked) or the failure lines of every candidate with the hint.
std::expected<std::string, std::string> test_smtp_connection(const MailAccount& account,
                                                             const StreamTimeouts& timeouts = kSmtpTimeouts);

}  // namespace zelt::mail
