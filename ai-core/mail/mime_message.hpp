// Reading raw Internet messages and IMAP FETCH responses by plain text searches: header values
// with encoded words decoded, a readable preview of the body, the attachments one level deep,
// the decoded content of one attachment with a safe file name, and the listing the mail tools
// show. Malformed input never fails as a whole: a missing piece is an empty value or none. Only
// choosing an attachment and decoding its base64 report errors. Pure; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/email_attachment.hpp"

namespace zelt::mail {

// One attachment of a listed message; `size` counts the still-encoded body's octets.
struct AttachmentSummary {
  std::size_t index = 0;  // from 1
  std::string file_name;
  std::string content_type;
  std::size_t size = 0;
  bool operator==(const AttachmentSummary&) const = default;
};

// One listed message.
struct MailSummary {
  std::string uid;
  std::string from;     // encoded words decoded
  std::string subject;  // encoded words decoded
  std::string date;     // as written
  std::string preview;
  std::vector<AttachmentSummary> attachments;
  bool operator==(const MailSummary&) const = default;
};

// The value of header `name` (any ASCII case) in the message's header block, folded lines joined
// by one space; the last occurrence wins; empty when absent.
std::string header_value(std::string_view message, std::string_view name);

// `text` with its RFC 2047 encoded words ("=?charset?B?…?=", "=?charset?Q?…?=") decoded as UTF-8;
// a word that does not decode stays as written.
std::string decode_encoded_words(std::string_view text);

// The readable text of the body: the plain part of a multipart message before its HTML part (tags
// stripped), transfer encoding and character set undone; none when nothing is readable.
std::optional<std::string> extract_body_text(std::string_view message);

// A plain-text preview of at most 1200 characters (then "…"), white space collapsed; empty when
// nothing is readable.
std::string preview_text(std::string_view message);

// The parts that are attachments (disposition "attachment", or an application/ or image/ type)
// and have a file name, in message order, one level into a multipart message.
std::vector<EmailAttachment> collect_attachments(std::string_view message);

MailSummary message_summary(std::string_view uid, std::string_view message);

// The message text a FETCH response carries (after BODY[], RFC822 and the like, else its most
// message-like literal); empty when there is none.
std::string fetch_literal(std::string_view response);

// One summary per FETCH response in a multi-message response.
std::vector<MailSummary> parse_fetch_response(std::string_view response);

// "📬 {title}（共 {total} 封，显示 {shown} 封）:" and a block per message; more than 8000 octets are
// cut on a character start with "\n…内容已截断".
std::string format_listing(const std::vector<MailSummary>& summaries, std::size_t total, std::size_t shown,
                           std::string_view title);

// The attachment `selector` names: a number from 1, or a piece of its file name (ASCII case
// ignored) that only one attachment has. Errors name what was wrong.
std::expected<EmailAttachment, std::string> select_attachment(const std::vector<EmailAttachment>& attachments,
                                                             std::string_view selector);

// The octets of `body` with its transfer encoding ("quoted-printable", "base64"; anything else
// unchanged) undone; "Base64 解码失败: {detail}" when base64 does not decode.
std::expected<std::string, std::string> transfer_decode(std::string_view body, std::string_view transfer_encoding);

// The name after its last "/" or "\" with every character but ASCII letters, digits, "_", "-"
// and "." replaced by "_"; "attachment.bin" when nothing is left.
std::string safe_filename(std::string_view name);

// "[{encoding} · 文本预览]\n" and the first 8000 characters of text-like content (by the path's
// extension or a text/ type); none otherwise.
std::optional<std::string> text_preview(const std::filesystem::path& path, std::string_view content_type,
                                        std::string_view octets);

// `text` with CR and LF as spaces, cut to `max_chars` characters with "…".
std::string one_line(std::string_view text, std::size_t max_chars);

}  // namespace zelt::mail
