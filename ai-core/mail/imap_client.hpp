// The native IMAP client: fetches one message of the INBOX by its UID over plain TCP, STARTTLS or
// TLS (LOGIN, SELECT, up to four FETCH forms, LOGOUT) and gives its octets as the server sent
// them, or one error text. Reading mail tries it before curl. Blocking; the caller's thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "mail/mail_stream.hpp"
#include "mail/mail_target.hpp"

namespace zelt::mail {

// Whether the whole message is needed: a first answer cut at its limit is followed by the
// next form (the whole message), and the fourth form (up to 26214400 octets) is tried after the
// first three gave nothing.
enum class WholeMessage { No, Yes };

inline constexpr StreamTimeouts kImapTimeouts{std::chrono::seconds(8), std::chrono::seconds(45),
                                              std::chrono::seconds(30)};

// The octets of the message `uid` (ASCII digits; anything else is refused before connecting) in
// the INBOX of `account`: the longest literal of the first FETCH form that answers OK with one.
// The first form asks for at most 524288 octets; with `WholeMessage::Yes` an answer of exactly that
// many is followed by the next form, BODY.PEEK[] (the longer answer wins). Errors name the step ("IMAP 欢迎失败: …",
// "IMAP 登录失败: …", "IMAP 原生拉取失败: …") or carry the connection's error.
std::expected<std::string, std::string> imap_session(const MailAccount& account, std::string_view uid,
                                                     WholeMessage whole, const StreamTimeouts& timeouts = kImapTimeouts);

// `text` as an IMAP quoted string: backslashes doubled, quotes escaped, in double quotes.
std::string imap_quote(std::string_view text);

struct TaggedCompletion {
  bool ok = false;
  std::string line;  // trimmed
};

// Sends "{tag} {command}" and reads to its tagged completion, skipping untagged lines and their
// literals. Errors: "写入 IMAP 命令失败: …", "刷新 IMAP 连接失败: …" and those of the readers.
std::expected<TaggedCompletion, std::string> imap_command(MailStream& stream, std::string_view tag,
                                                          std::string_view command);

// The next response line with its line end. Errors: "读取 IMAP 响应失败: {error}" (also for a line
// that is not UTF-8), "IMAP 连接已关闭" at the end of the stream.
std::expected<std::string, std::string> read_imap_line(MailStream& stream);

// Exactly `count` octets; "读取 IMAP 字面量失败 ({count} 字节): {error}".
std::expected<std::string, std::string> read_imap_literal(MailStream& stream, std::size_t count);

// The size of the literal that `line` announces ("{5000}" or "{5000+}" after its last "{").
std::optional<std::size_t> literal_size(std::string_view line);

// "OK", "NO" or "BAD" when `line` is the tagged completion of `tag`.
std::optional<std::string_view> tagged_status(std::string_view line, std::string_view tag);

}  // namespace zelt::mail
