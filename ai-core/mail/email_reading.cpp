#include "mail/email_reading.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/process.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "mail/mail_transport_errors.hpp"
#include "mail/mime_message.hpp"

namespace zelt::mail {

namespace {

bool is_uid(std::string_view uid) {
  return !uid.empty() && uid.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string invalid_uid_text(std::string_view uid) { return fmt::format("无效的邮件 UID: {}", uid); }

std::vector<std::string> imap_operation(std::string command, std::string_view max_time) {
  return {"-X", std::move(command), "--connect-timeout", "15", "--max-time", std::string(max_time)};
}

// The UIDs of every "* SEARCH" line, in order.
std::vector<std::string> search_uids(std::string_view output) {
  std::vector<std::string> uids;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with("* SEARCH")) continue;
    const auto words = base::split_unicode_space(line);
    for (std::size_t i = 2; i < words.size(); ++i) uids.emplace_back(words[i]);
  }
  return uids;
}

// Writes `content` to `path` without following a link there, replacing an existing file.
std::expected<void, std::string> write_attachment_file(const std::filesystem::path& path, std::string_view content) {
  std::error_code ignored;
  if (std::filesystem::is_symlink(path, ignored)) std::filesystem::remove(path, ignored);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const std::string error = std::strerror(errno);
      ::close(fd);
      return std::unexpected(error);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

}  // namespace

NativeImapFetch native_imap_fetch() {
  return [](const MailAccount& account, std::string_view uid, WholeMessage whole) {
    return imap_session(account, uid, whole);
  };
}

std::expected<std::string, std::string> imap_search_curl(const MailAccount& account, std::size_t limit,
                                                         std::optional<std::string_view> uid, MailSelection selection) {
  if (uid && !base::is_unicode_blank(*uid)) {
    const std::string_view wanted = base::trim_unicode_space(*uid);
    auto message = fetch_message_raw(account, wanted, WholeMessage::No);
    if (!message) return std::unexpected(std::move(message.error()));
    return format_listing({message_summary(wanted, *message)}, 1, 1, fmt::format("UID {}", wanted));
  }
  auto target = imap_curl_target(account.host, account.port, account.user, account.password, account.encryption);
  if (!target) return std::unexpected(std::move(target.error()));
  const bool unread = selection == MailSelection::Unread;
  auto searched = run_mail_curl(*target, imap_operation(unread ? "UID SEARCH UNSEEN" : "UID SEARCH ALL", "30"),
                                account.verify_cert);
  if (!searched) return std::unexpected(curl_failure_text(std::move(searched.error())) + "（请确认已安装 curl）");
  if (!searched->status.success()) return std::unexpected("IMAP 搜索失败: " + base::decode_utf8_lossy(searched->err));
  const std::vector<std::string> uids = search_uids(base::decode_utf8_lossy(searched->out));
  if (uids.empty())
    return std::string(unread ? "没有未读邮件（可用 include_read=true 或 uid 参数读取已读邮件）" : "收件箱中没有邮件");
  // Each listed message is read on its own: curl prints no literal data for a command of the
  // caller's (its FETCH answer would carry no message), so the reader of one message serves.
  std::vector<MailSummary> summaries;
  for (auto it = uids.rbegin(); it != uids.rend() && summaries.size() < limit; ++it) {
    auto message = fetch_message_raw(account, *it, WholeMessage::No);
    if (!message) return std::unexpected("IMAP 拉取邮件失败: " + message.error());
    summaries.push_back(message_summary(*it, *message));
  }
  if (summaries.empty()) return std::string("没有匹配的邮件");
  return format_listing(summaries, uids.size(), summaries.size(), unread ? "未读邮件" : "最近邮件");
}

std::expected<std::string, std::string> fetch_message_raw(const MailAccount& account, std::string_view uid,
                                                          WholeMessage whole, const NativeImapFetch& native) {
  if (!is_uid(uid)) return std::unexpected(invalid_uid_text(uid));
  auto message = native(account, uid, whole);
  if (!message) {
    log::warn("email.imap", fmt::format("原生 IMAP UID {} 失败，curl 回退: {}", uid, message.error()));
  } else if (!message->empty()) {
    return base::decode_utf8_lossy(*message);
  } else {
    log::warn("email.imap", fmt::format("原生 IMAP UID {} 返回空正文，尝试 curl 回退", uid));
  }
  const auto both_failed = [&](std::string_view error) {
    return std::unexpected(fmt::format("未能从 IMAP 拉取邮件正文: {}（原生与 curl 均失败，UID {}）", error, uid));
  };
  auto target = imap_curl_target(account.host, account.port, account.user, account.password, account.encryption);
  if (!target) return both_failed(target.error());
  // curl prints the message only for its own fetch of a UID in the address (a FETCH given as a
  // command of the caller's comes back without its literal data); that fetch is not a PEEK, so
  // the server may mark the message seen.
  target->url += fmt::format(";UID={};PARTIAL=0.524288", uid);
  const std::vector<std::string> operation{"--connect-timeout", "15", "--max-time", "15"};
  auto output = run_mail_curl(*target, operation, account.verify_cert);
  if (!output) return both_failed(curl_failure_text(std::move(output.error())) + "（请确认已安装 curl）");
  if (!output->status.success()) return both_failed("IMAP 命令失败: " + base::decode_utf8_lossy(output->err));
  const std::string response = base::decode_utf8_lossy(output->out);
  if (!base::is_unicode_blank(response)) return response;
  return std::unexpected(fmt::format("未能从 IMAP 拉取 UID {} 的邮件正文（curl 响应未解析出内容；片段: {}）", uid,
                                     one_line(response, 180)));
}

std::expected<SavedAttachment, std::string> fetch_email_attachment(const MailAccount& account, std::string_view uid,
                                                                   std::string_view selector,
                                                                   const std::filesystem::path& folder,
                                                                   const NativeImapFetch& native) {
  const std::string_view wanted = base::trim_unicode_space(uid);
  if (wanted.empty()) return std::unexpected(std::string("缺少邮件 UID"));
  auto message = fetch_message_raw(account, wanted, WholeMessage::Yes, native);
  if (!message) return std::unexpected(std::move(message.error()));
  const std::vector<EmailAttachment> attachments = collect_attachments(*message);
  if (attachments.empty()) {
    const std::string preview = preview_text(*message);
    if (!base::is_unicode_blank(preview))
      return std::unexpected(fmt::format("该邮件无独立附件（正文为内联 HTML/文本，非附件文件）。正文预览:\n{}\n"
                                         "如需完整正文，请再次调用 check_email 或请用户说明要处理的内容。",
                                         preview));
    return std::unexpected(std::string("该邮件未检测到附件，且无法解析正文"));
  }
  auto chosen = select_attachment(attachments, selector);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  auto content = transfer_decode(chosen->body, chosen->transfer_encoding);
  if (!content) return std::unexpected(std::move(content.error()));
  if (content->empty()) return std::unexpected(std::string("附件内容为空"));
  if (content->size() > kMaxSavedAttachment)
    return std::unexpected(fmt::format("附件过大（{} 字节，上限 {} 字节）", content->size(), kMaxSavedAttachment));
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return std::unexpected("创建目录失败: " + made.message());
  SavedAttachment saved;
  saved.file_name = safe_filename(chosen->file_name);
  saved.path = folder / fmt::format("uid{}-{}", wanted, saved.file_name);
  if (auto written = write_attachment_file(saved.path, *content); !written)
    return std::unexpected("写入附件失败: " + written.error());
  saved.content_type = chosen->content_type;
  saved.size = content->size();
  saved.preview = text_preview(saved.path, saved.content_type, *content);
  return saved;
}

}  // namespace zelt::mail
