#include "mail/imap_client.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace zelt::mail {

namespace {

enum class ImapMode { Plain, StartTls, Tls };

constexpr std::size_t kFirstFetchLimit = 524288;

ImapMode imap_mode(std::uint16_t port, EmailEncryption encryption) {
  if (port == 993) return ImapMode::Tls;
  if (encryption == EmailEncryption::None) return ImapMode::Plain;
  if (port == 143 || encryption == EmailEncryption::StartTls) return ImapMode::StartTls;
  return ImapMode::Tls;
}

bool is_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string trimmed(std::string_view line) { return std::string(base::trim_unicode_space(line)); }

// Sends LOGOUT and ignores its outcome.
void logout(MailStream& stream) { (void)imap_command(stream, "A099", "LOGOUT"); }

}  // namespace

std::string imap_quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::optional<std::size_t> literal_size(std::string_view line) {
  const std::size_t open = line.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find('}', open);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = base::trim_unicode_space(line.substr(open + 1, close - open - 1));
  if (!inner.empty() && inner.back() == '+') inner.remove_suffix(1);
  if (!is_ascii_digits(inner) || inner.size() > 18) return std::nullopt;
  std::size_t size = 0;
  for (const char c : inner) size = size * 10 + static_cast<std::size_t>(c - '0');
  return size;
}

std::optional<std::string_view> tagged_status(std::string_view line, std::string_view tag) {
  const std::string_view text = base::trim_unicode_space(line);
  if (!text.starts_with(tag)) return std::nullopt;
  const std::vector<std::string_view> words = base::split_unicode_space(text);
  if (words.size() < 2) return std::nullopt;
  for (const std::string_view status : {"OK", "NO", "BAD"})
    if (words[1] == status) return status;
  return std::nullopt;
}

std::expected<std::string, std::string> read_imap_line(MailStream& stream) {
  auto line = stream.read_line();
  if (!line) return std::unexpected("读取 IMAP 响应失败: " + line.error());
  if (line->empty()) return std::unexpected(std::string("IMAP 连接已关闭"));
  if (!base::is_valid_utf8(*line)) return std::unexpected(std::string("读取 IMAP 响应失败: stream did not contain valid UTF-8"));
  return line;
}

std::expected<std::string, std::string> read_imap_literal(MailStream& stream, std::size_t count) {
  auto bytes = stream.read_exact(count);
  if (!bytes) return std::unexpected(fmt::format("读取 IMAP 字面量失败 ({} 字节): {}", count, bytes.error()));
  return bytes;
}

std::expected<TaggedCompletion, std::string> imap_command(MailStream& stream, std::string_view tag,
                                                          std::string_view command) {
  if (auto written = stream.write_all(fmt::format("{} {}\r\n", tag, command)); !written)
    return std::unexpected("写入 IMAP 命令失败: " + written.error());
  if (stream.is_tls())
    if (auto flushed = stream.flush(); !flushed) return std::unexpected("刷新 IMAP 连接失败: " + flushed.error());
  for (;;) {
    auto line = read_imap_line(stream);
    if (!line) return std::unexpected(std::move(line.error()));
    if (const auto size = literal_size(*line); size && *size > 0) {
      if (auto skipped = read_imap_literal(stream, *size); !skipped) return std::unexpected(std::move(skipped.error()));
      continue;
    }
    if (const auto status = tagged_status(*line, tag)) return TaggedCompletion{*status == "OK", trimmed(*line)};
  }
}

std::expected<std::string, std::string> imap_session(const MailAccount& account, std::string_view uid,
                                                     WholeMessage whole, const StreamTimeouts& timeouts) {
  // A UID reaches the command line as written, so anything but digits could add a command.
  if (!is_ascii_digits(uid)) return std::unexpected(fmt::format("无效的邮件 UID: {}", uid));
  if (breaks_protocol_line(account.user) || breaks_protocol_line(account.password))
    return std::unexpected(std::string("IMAP 用户名或密码不能包含换行或空字符"));
  const MailHost target =
      parse_mail_host(account.host, account.port, account.encryption == EmailEncryption::Tls ? 993 : 143);
  if (target.host.empty()) return std::unexpected(std::string("IMAP 主机为空"));
  const ImapMode mode = imap_mode(target.port, account.encryption);

  auto socket = tcp_connect(target.host, target.port, timeouts);
  if (!socket) return std::unexpected(std::move(socket.error()));
  std::optional<MailStream> stream;
  if (mode == ImapMode::Tls) {
    auto secured = tls_connect(std::move(*socket), target.host, account.verify_cert, "email.imap");
    if (!secured) return std::unexpected(std::move(secured.error()));
    stream.emplace(std::move(*secured));
  } else {
    stream.emplace(MailStream::plain(std::move(*socket)));
  }

  auto greeting = read_imap_line(*stream);
  if (!greeting) return std::unexpected(std::move(greeting.error()));
  if (greeting->find(" OK") == std::string::npos) return std::unexpected("IMAP 欢迎失败: " + *greeting);

  if (mode == ImapMode::StartTls) {
    auto capability = imap_command(*stream, "A001", "CAPABILITY");
    if (!capability) return std::unexpected(std::move(capability.error()));
    if (!capability->ok) return std::unexpected(std::string("IMAP CAPABILITY 失败"));
    auto starttls = imap_command(*stream, "A002", "STARTTLS");
    if (!starttls) return std::unexpected(std::move(starttls.error()));
    if (!starttls->ok) return std::unexpected(std::string("IMAP STARTTLS 失败"));
    auto secured = tls_connect(std::move(*stream).release_socket(), target.host, account.verify_cert, "email.imap");
    if (!secured) return std::unexpected(std::move(secured.error()));
    stream.emplace(std::move(*secured));
  }

  auto login = imap_command(*stream, "A010",
                            fmt::format("LOGIN {} {}", imap_quote(account.user), imap_quote(account.password)));
  if (!login) return std::unexpected(std::move(login.error()));
  if (!login->ok) return std::unexpected("IMAP 登录失败: " + login->line);
  auto select = imap_command(*stream, "A020", "SELECT INBOX");
  if (!select) return std::unexpected(std::move(select.error()));
  if (!select->ok) return std::unexpected("IMAP SELECT 失败: " + select->line);

  std::vector<std::string> forms{fmt::format("UID FETCH {} (BODY.PEEK[]<0.{}>)", uid, kFirstFetchLimit),
                                 fmt::format("UID FETCH {} (BODY.PEEK[])", uid),
                                 fmt::format("UID FETCH {} (RFC822)", uid)};
  if (whole == WholeMessage::Yes) forms.push_back(fmt::format("UID FETCH {} (BODY.PEEK[]<0.26214400>)", uid));
  std::string last_error;
  std::optional<std::string> partial;  // the first form's answer, cut at its limit
  for (std::size_t attempt = 0; attempt < forms.size(); ++attempt) {
    const std::string tag = fmt::format("A1{:02}", attempt);
    const std::string& command = forms[attempt];
    if (auto written = stream->write_all(fmt::format("{} {}\r\n", tag, command)); !written)
      return std::unexpected("写入 IMAP FETCH 失败: " + written.error());
    if (stream->is_tls())
      if (auto flushed = stream->flush(); !flushed) return std::unexpected("刷新 IMAP 失败: " + flushed.error());
    std::optional<std::string> longest;
    std::optional<TaggedCompletion> completion;
    while (!completion) {
      auto line = read_imap_line(*stream);
      if (!line) {
        last_error = std::move(line.error());
        break;
      }
      if (const auto size = literal_size(*line); size && *size > 0) {
        auto literal = read_imap_literal(*stream, *size);
        if (!literal) {
          last_error = std::move(literal.error());
          break;
        }
        if (!longest || literal->size() >= longest->size()) longest = std::move(*literal);
        continue;
      }
      if (const auto status = tagged_status(*line, tag)) completion = TaggedCompletion{*status == "OK", trimmed(*line)};
    }
    if (!completion) continue;
    if (!completion->ok) {
      last_error = "IMAP FETCH 失败: " + completion->line;
      break;
    }
    if (longest && !longest->empty()) {
      // The first form stops at its limit; a caller that needs the whole message asks the next
      // form (the whole message, without a limit), so an attachment is never cut off.
      if (whole == WholeMessage::Yes && attempt == 0 && longest->size() == kFirstFetchLimit) {
        partial = std::move(*longest);
        continue;
      }
      if (partial && partial->size() > longest->size()) longest = std::move(partial);
      logout(*stream);
      return std::move(*longest);
    }
    last_error = fmt::format("IMAP FETCH 无字面量正文（命令: {}）", command);
  }
  logout(*stream);
  if (partial) return std::move(*partial);
  if (last_error.empty()) return std::unexpected(std::string("IMAP 原生拉取未获得邮件正文"));
  return std::unexpected("IMAP 原生拉取失败: " + last_error);
}

}  // namespace zelt::mail
