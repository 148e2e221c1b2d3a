// The native SMTP probe of the connection test: connects (plain, STARTTLS or TLS), greets with
// EHLO, authenticates with AUTH PLAIN or else AUTH LOGIN and says QUIT. It sends no mail. Success
// or one error text naming the step and the server's reply. Blocking; the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "mail/mail_stream.hpp"
#include "mail/mail_target.hpp"

namespace zelt::mail {

inline constexpr StreamTimeouts kSmtpTimeouts{std::chrono::seconds(8), std::chrono::seconds(15),
                                              std::chrono::seconds(15)};

struct SmtpReply {
  std::uint16_t code = 0;
  std::string text;  // the reply's lines without line ends, joined by " | "
  bool operator==(const SmtpReply&) const = default;
};

// Logs in to `host` (already parsed, used as it is) and `port` with `user` and `password` and
// quits. A user name or password holding CR, LF or NUL is refused before connecting.
std::expected<void, std::string> smtp_send(std::string_view host, std::uint16_t port, std::string_view user,
                                           std::string_view password, EmailEncryption encryption, bool verify_cert,
                                           const StreamTimeouts& timeouts = kSmtpTimeouts);

// Writes "{command}\r\n" and reads the reply. Errors: "写入 SMTP 命令失败: …", "刷新 SMTP 连接失败:
// …" and those of read_smtp_reply.
std::expected<SmtpReply, std::string> smtp_command(MailStream& stream, std::string_view command);

// The next reply, its continuation lines ("250-…") gathered. Errors: "读取 SMTP 响应失败: …",
// "SMTP 连接已关闭", "无效 SMTP 响应: {line}".
std::expected<SmtpReply, std::string> read_smtp_reply(MailStream& stream);

// Nothing when `reply` has `expected`; else "{label} 失败 ({code}): {text}".
std::expected<void, std::string> expect_reply_code(const SmtpReply& reply, std::uint16_t expected,
                                                   std::string_view label);

}  // namespace zelt::mail
