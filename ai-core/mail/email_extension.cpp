#include "mail/email_extension.hpp"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/process.hpp"
#include "base/utf8.hpp"
#include "mail/email_send.hpp"
#include "mail/email_settings_check.hpp"

namespace zelt::mail {

namespace {

constexpr std::string_view kSendUsage = "用法: send:收件人|主题|正文";

std::expected<std::string, std::string> send_command(std::string_view argument, const MailSettingsSource& source) {
  if (argument.empty()) return std::unexpected(std::string(kSendUsage));
  const std::size_t first = argument.find('|');
  const std::size_t second = first == std::string_view::npos ? first : argument.find('|', first + 1);
  if (second == std::string_view::npos) return std::unexpected(std::string(kSendUsage));
  const std::string_view to = base::trim_unicode_space(argument.substr(0, first));
  if (to.empty()) return std::unexpected(std::string("收件人不能为空"));
  const MailSettingsInClear current = source();
  if (auto refused = validate_smtp_settings(current.settings, current.smtp_password)) return std::unexpected(*refused);
  OutgoingMail mail;
  mail.from = current.settings.smtp_from;
  mail.to = std::string(to);
  mail.subject = std::string(argument.substr(first + 1, second - first - 1));
  mail.body = std::string(argument.substr(second + 1));
  return send_email_message(smtp_account(current.settings, current.smtp_password), mail);
}

}  // namespace

std::expected<std::string, std::string> run_email_extension_command(std::string_view command,
                                                                    const MailSettingsSource& settings) {
  const std::size_t colon = command.find(':');
  const std::string_view action = base::trim_unicode_space(command.substr(0, colon));
  const std::optional<std::string_view> argument =
      colon == std::string_view::npos ? std::nullopt
                                      : std::optional<std::string_view>(base::trim_unicode_space(command.substr(colon + 1)));
  if (action == "send") return send_command(argument.value_or(""), settings);
  if (action == "test") {
    const MailSettingsInClear current = settings();
    return fmt::format("电子邮件：test 测连接；send:收件人|主题|正文 发信；或 AI 工具 send_email。\n{}",
                       test_email_connection(current.settings, current.smtp_password, current.imap_password));
  }
  if (action == "compose" || action == "compose_from_selection")
    return open_mail_compose("", "", "Pelora Zelt", argument ? *argument : "(由 Pelora Zelt 发送)");
  return std::unexpected(fmt::format("电子邮件 · `{}` 未知动作", action));
}

std::string percent_encode_mailto(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto octet = static_cast<unsigned char>(c);
    const bool kept = (octet >= 'a' && octet <= 'z') || (octet >= 'A' && octet <= 'Z') || (octet >= '0' && octet <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (kept) out += c;
    else out += fmt::format("%{:02X}", octet);  // a space is "%20" and a line feed "%0A" by this rule
  }
  return out;
}

std::expected<std::string, std::string> open_mail_compose(std::string_view to, std::string_view cc,
                                                          std::string_view subject, std::string_view body) {
  std::string url = "mailto:" + std::string(to);
  std::vector<std::string> parameters;
  if (!cc.empty()) parameters.push_back("cc=" + percent_encode_mailto(cc));
  if (!subject.empty()) parameters.push_back("subject=" + percent_encode_mailto(subject));
  if (!body.empty()) parameters.push_back("body=" + percent_encode_mailto(body));
  for (std::size_t i = 0; i < parameters.size(); ++i) url += (i == 0 ? "?" : "&") + parameters[i];
  auto opened = base::run_captured(base::open_with_shell_start(url),
                                   {.input = std::nullopt, .timeout = std::chrono::seconds(30), .output_limit = 4096});
  if (!opened) return std::unexpected("打开邮件客户端失败: " + opened.error().message);
  if (!opened->status.success()) {
    const std::string detail = std::string(base::trim_unicode_space(base::decode_utf8_lossy(opened->err)));
    return std::unexpected(fmt::format("打开邮件客户端失败: {}{}", base::exit_status_text(opened->status),
                                       detail.empty() ? "" : "（" + detail + "）"));
  }
  return fmt::format("已打开默认邮件客户端\n收件人: {}\n主题: {}", to, subject);
}

}  // namespace zelt::mail
