// Sending one mail: the message built in memory as MIME (plain, HTML or both, attachment files in
// base64) and handed to the SMTP server by curl, the credential in a private configuration file.
// Every mail the system sends goes through here after the settings check. Blocking (until curl
// has exited); any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_target.hpp"

namespace zelt::mail {

// One outgoing mail. `to`, `cc` and `bcc` hold mailboxes separated by "," or ";"; an empty text
// is an absent item. Bcc recipients get the mail through the envelope only.
struct OutgoingMail {
  std::string from;
  std::string to;
  std::string cc;
  std::string bcc;
  std::string subject;
  std::string body;
  std::string html_body;
  std::vector<std::filesystem::path> attachments;
};

// Checks the headers, reads the attachments, builds the target and the envelope, then runs curl.
// "邮件已通过 SMTP ({host}:{port}) 发送至 {to}" (with " + {n} 个附件") or the first failure:
// "SMTP 主机为空", "{name} 不能包含换行", "无法读取附件 {path}: {error}", "发件人地址无效",
// "启动 curl 失败: …（请确认已安装 curl）", "SMTP 发送失败: {curl's error}{hint}". Nothing reaches
// the network before the headers and every attachment were read.
std::expected<std::string, std::string> send_email_message(const MailAccount& smtp, const OutgoingMail& mail);

// A mail of the system itself (a notification, a digest) sent with the user's settings: the
// settings check first (validate_smtp_settings: its message is the failure), then
// send_email_message from the configured sender address when `mail.from` is empty.
std::expected<std::string, std::string> send_with_settings(const config::EmailSettings& settings,
                                                           std::string smtp_password, OutgoingMail mail);

// `value` trimmed, or "{name} 不能包含换行" when it holds a carriage return or a line feed.
std::expected<std::string, std::string> checked_header_value(std::string_view name, std::string_view value);

// Nanoseconds since 1970-01-01 UTC in decimal; "0" before that instant.
std::string unix_nanos_text();

// The addresses of `to`, `cc` and `bcc` in that order: each split at "," and ";", pieces trimmed,
// blank ones and those without an address dropped; duplicates kept.
std::vector<std::string> envelope_recipients(std::string_view to, std::string_view cc, std::string_view bcc);

}  // namespace zelt::mail
