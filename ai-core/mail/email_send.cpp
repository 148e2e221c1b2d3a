#include "mail/email_send.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "ai/secret_guard/binary_text.hpp"
#include "base/file_bytes.hpp"
#include "base/process.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "mail/email_address.hpp"
#include "mail/email_settings_check.hpp"
#include "mail/mail_transport_errors.hpp"

namespace zelt::mail {

namespace {

constexpr std::string_view kCrLf = "\r\n";

struct Attachment {
  std::string name;
  std::string content;
};

std::string attachment_name(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && base::is_valid_utf8(name) ? name : "attachment";
}

std::expected<std::vector<Attachment>, std::string> read_attachments(const std::vector<std::filesystem::path>& paths) {
  std::vector<Attachment> attachments;
  for (const auto& path : paths) {
    auto bytes = base::read_file_bytes(path);
    if (!bytes) return std::unexpected(attachment_read_failure_text(path.string(), bytes.error().message));
    if (!*bytes) return std::unexpected(attachment_read_failure_text(path.string(), std::strerror(ENOENT)));
    attachments.push_back({attachment_name(path), std::move(**bytes)});
  }
  return attachments;
}

void add_line(std::string& message, std::string_view line) {
  message += line;
  message += kCrLf;
}

std::string base64_lines(std::string_view content) {
  const std::string encoded = secret_guard::base64_encode(content);
  std::string lines;
  for (std::size_t at = 0; at < encoded.size(); at += 76) {
    if (at > 0) lines += kCrLf;
    lines += encoded.substr(at, 76);
  }
  return lines;
}

// Every line end CR LF (a lone CR stays), the text ending with one.
std::string normalise_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // its LF adds the pair
    if (text[i] == '\n') out += kCrLf;
    else out += text[i];
  }
  if (!out.ends_with(kCrLf)) out += kCrLf;
  return out;
}

struct Headers {
  std::string from, to, cc, subject;
};

std::string build_message(const Headers& headers, const OutgoingMail& mail, const std::vector<Attachment>& attachments) {
  std::string message;
  add_line(message, "From: " + headers.from);
  add_line(message, "To: " + headers.to);
  if (!headers.cc.empty()) add_line(message, "Cc: " + headers.cc);
  add_line(message, "Subject: " + headers.subject);
  add_line(message, "MIME-Version: 1.0");
  if (mail.html_body.empty() && attachments.empty()) {
    add_line(message, "Content-Type: text/plain; charset=utf-8");
    add_line(message, "");
    add_line(message, mail.body);
    return normalise_line_ends(message);
  }
  const std::string mixed = "----=_Zelt Agent_" + unix_nanos_text();
  add_line(message, "Content-Type: multipart/mixed; boundary=\"" + mixed + "\"");
  add_line(message, "");
  add_line(message, "This is a multi-part message in MIME format.");
  add_line(message, "--" + mixed);
  if (!mail.html_body.empty() && !mail.body.empty()) {
    const std::string alternative = "----=_Alt_" + unix_nanos_text();
    add_line(message, "Content-Type: multipart/alternative; boundary=\"" + alternative + "\"");
    add_line(message, "");
    add_line(message, "--" + alternative);
    add_line(message, "Content-Type: text/plain; charset=utf-8");
    add_line(message, "");
    add_line(message, mail.body);
    add_line(message, "--" + alternative);
    add_line(message, "Content-Type: text/html; charset=utf-8");
    add_line(message, "");
    add_line(message, mail.html_body);
    add_line(message, "--" + alternative + "--");
  } else if (!mail.html_body.empty()) {
    add_line(message, "Content-Type: text/html; charset=utf-8");
    add_line(message, "");
    add_line(message, mail.html_body);
  } else {
    add_line(message, "Content-Type: text/plain; charset=utf-8");
    add_line(message, "");
    add_line(message, mail.body);
  }
  for (const Attachment& attachment : attachments) {
    add_line(message, "");
    add_line(message, "--" + mixed);
    add_line(message, "Content-Type: application/octet-stream; name=\"" + attachment.name + "\"");
    add_line(message, "Content-Disposition: attachment; filename=\"" + attachment.name + "\"");
    add_line(message, "Content-Transfer-Encoding: base64");
    add_line(message, fmt::format("Content-Length: {}", attachment.content.size()));
    add_line(message, "");
    add_line(message, base64_lines(attachment.content));
    const double megabytes = static_cast<double>(attachment.content.size()) / 1048576.0;
    if (megabytes > 5.0)
      log::warn("email", fmt::format("大附件 {}: {:.1f} MB，发送可能较慢", attachment.name, megabytes));
  }
  add_line(message, "--" + mixed + "--");
  return normalise_line_ends(message);
}

// A folder only this user may enter, holding curl's configuration file; removed with the object.
class PrivateCurlConfig {
 public:
  static std::expected<PrivateCurlConfig, std::string> write(std::string_view text) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelt-mail-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return std::unexpected(std::string(std::strerror(errno)));
    PrivateCurlConfig config(pattern);
    const std::filesystem::path file = config.folder_ / "curl.cfg";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) return std::unexpected(std::string("short write"));
    config.file_ = file;
    return config;
  }
  PrivateCurlConfig(PrivateCurlConfig&& other) noexcept
      : folder_(std::exchange(other.folder_, {})), file_(std::move(other.file_)) {}
  ~PrivateCurlConfig() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::filesystem::path& file() const { return file_; }

 private:
  explicit PrivateCurlConfig(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
  std::filesystem::path file_;
};

}  // namespace

std::expected<std::string, std::string> checked_header_value(std::string_view name, std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos) return std::unexpected(fmt::format("{} 不能包含换行", name));
  return std::string(base::trim_unicode_space(value));
}

std::string unix_nanos_text() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return nanos < 0 ? "0" : std::to_string(nanos);
}

std::vector<std::string> envelope_recipients(std::string_view to, std::string_view cc, std::string_view bcc) {
  std::vector<std::string> addresses;
  for (std::string_view list : {to, cc, bcc}) {
    while (!list.empty()) {
      const std::size_t cut = list.find_first_of(",;");
      const std::string_view piece = base::trim_unicode_space(list.substr(0, cut));
      list = cut == std::string_view::npos ? std::string_view() : list.substr(cut + 1);
      if (piece.empty()) continue;
      if (std::string address = extract_email_address(piece); !address.empty()) addresses.push_back(std::move(address));
    }
  }
  return addresses;
}

std::expected<std::string, std::string> send_email_message(const MailAccount& smtp, const OutgoingMail& mail) {
  if (base::is_unicode_blank(smtp.host)) return std::unexpected(std::string("SMTP 主机为空"));
  Headers headers;
  std::string bcc;
  for (auto [name, value, into] : {std::tuple{"From", &mail.from, &headers.from}, std::tuple{"To", &mail.to, &headers.to},
                                   std::tuple{"Cc", &mail.cc, &headers.cc}, std::tuple{"Bcc", &mail.bcc, &bcc},
                                   std::tuple{"Subject", &mail.subject, &headers.subject}}) {
    auto checked = checked_header_value(name, *value);
    if (!checked) return std::unexpected(std::move(checked.error()));
    *into = std::move(*checked);
  }
  auto attachments = read_attachments(mail.attachments);
  if (!attachments) return std::unexpected(std::move(attachments.error()));
  const std::string message = build_message(headers, mail, *attachments);
  auto target = smtp_curl_target(smtp.host, smtp.port, smtp.user, smtp.password, smtp.encryption);
  if (!target) return std::unexpected(std::move(target.error()));
  const std::string sender = extract_email_address(mail.from);
  if (sender.empty()) return std::unexpected(std::string("发件人地址无效"));

  auto config = PrivateCurlConfig::write(curl_credential_config(target->credential));
  if (!config) return std::unexpected(fmt::format("启动 curl 失败: {}（请确认已安装 curl）", config.error()));
  const std::vector<std::string> operation{"--mail-from", sender};
  base::ProcessCommand command = base::hidden_command("curl");
  command.arguments = curl_mail_arguments(*target, config->file().string(), operation, smtp.verify_cert);
  for (std::string& recipient : envelope_recipients(mail.to, mail.cc, mail.bcc)) {
    command.arguments.emplace_back("--mail-rcpt");
    command.arguments.push_back(std::move(recipient));
  }
  command.arguments.emplace_back("--upload-file");
  command.arguments.emplace_back("-");
  const auto started = std::chrono::steady_clock::now();
  auto output = base::run_captured(std::move(command), {.input = message, .timeout = std::chrono::seconds(120), .output_limit = {}});
  if (!output) return std::unexpected(fmt::format("启动 curl 失败: {}（请确认已安装 curl）", output.error().message));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (!output->status.success()) {
    log_curl_failure("email.smtp", "smtp-send", target->host, target->port, *output,
                     static_cast<std::uint64_t>(elapsed.count()));
    const std::string error = base::decode_utf8_lossy(output->err);
    return std::unexpected("SMTP 发送失败: " + error +
                           email_failure_hint("SMTP", target->host, target->port, target->encryption, error));
  }
  std::string confirmation = fmt::format("邮件已通过 SMTP ({}:{}) 发送至 {}", target->host, target->port, mail.to);
  if (!attachments->empty()) confirmation += fmt::format(" + {} 个附件", attachments->size());
  return confirmation;
}

std::expected<std::string, std::string> send_with_settings(const config::EmailSettings& settings,
                                                           std::string smtp_password, OutgoingMail mail) {
  if (auto refused = validate_smtp_settings(settings, smtp_password, mail.from)) return std::unexpected(std::move(*refused));
  if (base::is_unicode_blank(mail.from)) mail.from = settings.smtp_from;
  return send_email_message(smtp_account(settings, std::move(smtp_password)), mail);
}

}  // namespace zelt::mail
