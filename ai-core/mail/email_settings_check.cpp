#include "mail/email_settings_check.hpp"

#include <vector>

#include <fmt/format.h>

#include "base/process.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "mail/email_address.hpp"
#include "mail/mail_transport_errors.hpp"

namespace zelt::mail {

namespace {

std::string_view candidate_label(const SmtpCandidate& candidate) {
  if (candidate.port == 465) return "TLS/SSL";
  if (candidate.port == 25 || candidate.port == 587)
    return candidate.encryption == EmailEncryption::None ? "无加密" : "STARTTLS";
  return encryption_label(candidate.encryption);
}

}  // namespace

std::vector<SmtpCandidate> smtp_probe_candidates(std::uint16_t port, EmailEncryption encryption) {
  std::vector<SmtpCandidate> candidates{{port != 0 ? port : smtp_default_port(encryption), encryption}};
  if (port == 587 || (port == 0 && encryption == EmailEncryption::StartTls))
    candidates.push_back({465, EmailEncryption::Tls});
  else if (port == 465 || (port == 0 && encryption == EmailEncryption::Tls))
    candidates.push_back({587, EmailEncryption::StartTls});
  return candidates;
}

std::optional<std::string> validate_smtp_settings(const config::EmailSettings& settings,
                                                  std::string_view smtp_password,
                                                  std::optional<std::string_view> sender) {
  if (base::is_unicode_blank(settings.smtp_host))
    return "SMTP 主机未配置。请到 AI 设置 → 电子邮件填写 SMTP 服务器，并点击「保存配置」。";
  if (base::is_unicode_blank(settings.smtp_user)) return "SMTP 用户名未配置。";
  if (smtp_password.empty()) return "SMTP 密码未配置。";
  const std::string_view from = sender && !base::is_unicode_blank(*sender) ? *sender : settings.smtp_from;
  if (extract_email_address(from).empty()) return "发件人地址未配置或无效。请填写发件人邮箱。";
  return std::nullopt;
}

std::expected<std::string, std::string> test_imap_connection(const MailAccount& account) {
  auto target = imap_curl_target(account.host, account.port, account.user, account.password, account.encryption);
  if (!target) return std::unexpected(std::move(target.error()));
  const std::vector<std::string> operation{"-X", "STATUS INBOX (MESSAGES)", "--connect-timeout", "15", "--max-time", "30"};
  auto output = run_mail_curl(*target, operation, account.verify_cert);
  if (!output) {
    const std::string message = curl_failure_text(std::move(output.error())) + "（请确认已安装 curl）";
    log::warn("email.imap", "IMAP 测试启动失败: " + message);
    return std::unexpected(message);
  }
  // The test does not time its run; the log line says 0 ms.
  log_curl_failure("email.imap", "imap-test", target->host, target->port, *output, 0);
  if (!output->status.success()) {
    diagnose_mail_reachability("email.imap", target->host, target->port);
    const std::string error = base::decode_utf8_lossy(output->err);
    return std::unexpected("IMAP 连接失败: " + error +
                           email_failure_hint("IMAP", target->host, target->port, target->encryption, error));
  }
  const std::string out = base::decode_utf8_lossy(output->out);
  const std::string_view status = base::trim_unicode_space(out);
  if (status.empty()) return std::string("IMAP 连接成功");
  return fmt::format("IMAP 连接成功: {}", status);
}

std::expected<std::string, std::string> test_smtp_connection(const MailAccount& account,
                                                             const StreamTimeouts& timeouts) {
  auto configured = smtp_curl_target(account.host, account.port, account.user, account.password, account.encryption);
  std::vector<std::string> failures;
  for (const SmtpCandidate& candidate : smtp_probe_candidates(account.port, account.encryption)) {
    auto target = smtp_curl_target(account.host, candidate.port, account.user, account.password, candidate.encryption);
    if (!target) {
      failures.push_back(fmt::format("{}:{} ({}): {}", account.host, candidate.port, candidate_label(candidate), target.error()));
      continue;
    }
    // The credential splits at its first ":", as curl splits it.
    const std::size_t colon = target->credential.find(':');
    const std::string_view credential = target->credential;
    const std::string_view user = credential.substr(0, colon);
    const std::string_view password = colon == std::string::npos ? std::string_view() : credential.substr(colon + 1);
    auto probe = smtp_send(target->host, target->port, user, password, target->encryption, account.verify_cert, timeouts);
    if (!probe) {
      diagnose_mail_reachability("email.smtp", target->host, target->port);
      log::warn("email.smtp", fmt::format("SMTP 探测失败 {}:{}: {}", target->host, target->port, probe.error()));
      failures.push_back(fmt::format("{}:{} ({}): {}", account.host, candidate.port, candidate_label(candidate), probe.error()));
      continue;
    }
    const bool as_configured = configured && configured->port == target->port && configured->encryption == target->encryption;
    return fmt::format("SMTP 连接与登录成功 ({}:{}，{}){}", target->host, target->port, encryption_label(target->encryption),
                       as_configured ? "" : "（已自动选用可用端口/加密方式，请在设置中同步修改）");
  }
  if (!configured) return std::unexpected(std::move(configured.error()));
  std::string joined;
  for (const std::string& failure : failures) {
    if (!joined.empty()) joined += "；";
    joined += failure;
  }
  const std::string hint =
      email_failure_hint("SMTP", configured->host, configured->port, configured->encryption, failures.front());
  log::warn("email.smtp", "SMTP 测试失败: " + joined);
  return std::unexpected(fmt::format("SMTP 连接失败: {}{}", joined, hint));
}

std::string test_email_connection(const config::EmailSettings& settings, std::string_view smtp_password,
                                  std::string_view imap_password) {
  std::string smtp_line;
  if (settings.smtp_host.empty()) {
    smtp_line = "SMTP: 未配置（发信将回退到系统 sendmail/PowerShell）";
  } else if (settings.smtp_user.empty() || smtp_password.empty()) {
    smtp_line = "SMTP: 已填服务器但缺少用户名或密码";
  } else if (settings.smtp_from.empty()) {
    smtp_line = "SMTP: 缺少发件人地址";
  } else {
    auto tested = test_smtp_connection(smtp_account(settings, std::string(smtp_password)));
    smtp_line = tested ? "SMTP: ✅ " + *tested : "SMTP: ❌ " + tested.error();
  }
  std::string imap_line;
  if (settings.imap_host.empty()) {
    imap_line = "IMAP: 未配置（无法收信）";
  } else if (settings.imap_user.empty() || imap_password.empty()) {
    imap_line = "IMAP: 已填服务器但缺少用户名或密码";
  } else {
    auto tested = test_imap_connection(imap_account(settings, std::string(imap_password)));
    imap_line = tested ? "IMAP: ✅ " + *tested : "IMAP: ❌ " + tested.error();
  }
  return smtp_line + "\n" + imap_line;
}

}  // namespace zelt::mail
