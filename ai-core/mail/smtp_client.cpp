#include "mail/smtp_client.hpp"

#include <optional>

#include <fmt/format.h>

#include "ai/secret_guard/binary_text.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::mail {

namespace {

constexpr std::string_view kEhlo = "EHLO pelora-zelt";

enum class SmtpMode { Plain, StartTls, Tls };

SmtpMode smtp_mode(std::uint16_t port, EmailEncryption encryption) {
  if (port == 465) return SmtpMode::Tls;
  if (encryption == EmailEncryption::None) return SmtpMode::Plain;
  if (port == 25 || port == 587 || encryption == EmailEncryption::StartTls) return SmtpMode::StartTls;
  return SmtpMode::Tls;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sends `command` and checks the reply's code.
std::expected<void, std::string> step(MailStream& stream, std::string_view command, std::uint16_t expected,
                                      std::string_view label) {
  auto reply = smtp_command(stream, command);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return expect_reply_code(*reply, expected, label);
}

std::expected<void, std::string> greeting(MailStream& stream) {
  auto reply = read_smtp_reply(stream);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return expect_reply_code(*reply, 220, "SMTP 欢迎");
}

// EHLO, AUTH PLAIN (AUTH LOGIN when that is refused) and QUIT on a greeted stream.
std::expected<void, std::string> smtp_authenticate(MailStream& stream, std::string_view user,
                                                   std::string_view password) {
  if (auto ehlo = step(stream, kEhlo, 250, "EHLO"); !ehlo) return ehlo;
  std::string token(1, '\0');
  token += user;
  token += '\0';
  token += password;
  auto plain = smtp_command(stream, "AUTH PLAIN " + secret_guard::base64_encode(token));
  if (!plain) return std::unexpected(std::move(plain.error()));
  if (plain->code != 235) {
    if (auto login = step(stream, "AUTH LOGIN", 334, "AUTH LOGIN"); !login) return login;
    if (auto name = step(stream, secret_guard::base64_encode(user), 334, "AUTH LOGIN 用户名"); !name) return name;
    if (auto secret = step(stream, secret_guard::base64_encode(password), 235, "AUTH LOGIN"); !secret) return secret;
  }
  auto quit = smtp_command(stream, "QUIT");
  if (!quit) return std::unexpected(std::move(quit.error()));
  if (quit->code != 250 && quit->code != 221) return std::unexpected(fmt::format("QUIT 失败 ({}): {}", quit->code, quit->text));
  return {};
}

}  // namespace

std::expected<void, std::string> expect_reply_code(const SmtpReply& reply, std::uint16_t expected,
                                                   std::string_view label) {
  if (reply.code == expected) return {};
  return std::unexpected(fmt::format("{} 失败 ({}): {}", label, reply.code, reply.text));
}

std::expected<SmtpReply, std::string> read_smtp_reply(MailStream& stream) {
  SmtpReply reply;
  bool first = true;
  for (;;) {
    auto read = stream.read_line();
    if (!read) return std::unexpected("读取 SMTP 响应失败: " + read.error());
    if (read->empty()) return std::unexpected(std::string("SMTP 连接已关闭"));
    if (!base::is_valid_utf8(*read))
      return std::unexpected(std::string("读取 SMTP 响应失败: stream did not contain valid UTF-8"));
    std::string_view line = *read;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.size() < 3 || !is_digit(line[0]) || !is_digit(line[1]) || !is_digit(line[2]))
      return std::unexpected(fmt::format("无效 SMTP 响应: {}", line));
    if (first) {
      reply.code = static_cast<std::uint16_t>((line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'));
      first = false;
    } else {
      reply.text += " | ";
    }
    reply.text += line;
    if (line.size() == 3 || line[3] == ' ') return reply;
  }
}

std::expected<SmtpReply, std::string> smtp_command(MailStream& stream, std::string_view command) {
  std::string line(command);
  line += "\r\n";
  if (auto written = stream.write_all(line); !written) return std::unexpected("写入 SMTP 命令失败: " + written.error());
  if (stream.is_tls())
    if (auto flushed = stream.flush(); !flushed) return std::unexpected("刷新 SMTP 连接失败: " + flushed.error());
  return read_smtp_reply(stream);
}

std::expected<void, std::string> smtp_send(std::string_view host, std::uint16_t port, std::string_view user,
                                           std::string_view password, EmailEncryption encryption, bool verify_cert,
                                           const StreamTimeouts& timeouts) {
  if (breaks_protocol_line(user) || breaks_protocol_line(password))
    return std::unexpected(std::string("SMTP 用户名或密码不能包含换行或空字符"));
  base::install_crypto_provider();
  const SmtpMode mode = smtp_mode(port, encryption);
  auto socket = tcp_connect(host, port, timeouts);
  if (!socket) return std::unexpected(std::move(socket.error()));
  if (mode == SmtpMode::Tls) {
    auto stream = tls_connect(std::move(*socket), host, verify_cert, "email.smtp");
    if (!stream) return std::unexpected(std::move(stream.error()));
    if (auto greeted = greeting(*stream); !greeted) return greeted;
    return smtp_authenticate(*stream, user, password);
  }
  MailStream stream = MailStream::plain(std::move(*socket));
  if (auto greeted = greeting(stream); !greeted) return greeted;
  if (mode == SmtpMode::Plain) return smtp_authenticate(stream, user, password);
  if (auto ehlo = step(stream, kEhlo, 250, "EHLO"); !ehlo) return ehlo;
  if (auto starttls = step(stream, "STARTTLS", 220, "STARTTLS"); !starttls) return starttls;
  auto secured = tls_connect(std::move(stream).release_socket(), host, verify_cert, "email.smtp");
  if (!secured) return std::unexpected(std::move(secured.error()));
  return smtp_authenticate(*secured, user, password);
}

}  // namespace zelt::mail
