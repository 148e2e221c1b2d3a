#include "mail/mail_target.hpp"

#include <fmt/format.h>

#include "base/process.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "mail/mail_stream.hpp"

namespace zelt::mail {

namespace {

std::optional<std::uint16_t> port_digits(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string credential_of(std::string_view user, std::string_view password) {
  std::string credential(user);
  credential += ':';
  credential += password;
  return credential;
}

CurlMailTarget target_with(std::string scheme, MailHost parsed, std::string_view path, std::string_view user,
                           std::string_view password, EmailEncryption used) {
  CurlMailTarget target;
  target.url = fmt::format("{}://{}:{}{}", scheme, parsed.host, parsed.port, path);
  target.credential = credential_of(user, password);
  if (used != EmailEncryption::None) target.extra_args.push_back("--ssl-reqd");
  target.host = std::move(parsed.host);
  target.port = parsed.port;
  target.encryption = used;
  return target;
}

}  // namespace

std::uint16_t smtp_default_port(EmailEncryption encryption) {
  switch (encryption) {
    case EmailEncryption::None: return 25;
    case EmailEncryption::StartTls: return 587;
    case EmailEncryption::Tls: return 465;
  }
  return 25;
}

std::string_view encryption_label(EmailEncryption encryption) {
  switch (encryption) {
    case EmailEncryption::None: return "无加密";
    case EmailEncryption::StartTls: return "STARTTLS";
    case EmailEncryption::Tls: return "TLS/SSL";
  }
  return "无加密";
}

MailAccount smtp_account(const config::EmailSettings& settings, std::string password) {
  return {settings.smtp_host, settings.smtp_port, settings.smtp_user, std::move(password), settings.smtp_tls,
          settings.smtp_verify_cert};
}

MailAccount imap_account(const config::EmailSettings& settings, std::string password) {
  return {settings.imap_host, settings.imap_port, settings.imap_user, std::move(password), settings.imap_tls,
          settings.imap_verify_cert};
}

bool breaks_protocol_line(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

MailHost parse_mail_host(std::string_view text, std::uint16_t port, std::uint16_t default_port) {
  std::string_view rest = base::trim_unicode_space(text);
  for (const std::string_view scheme : {"imaps://", "imap://", "smtps://", "smtp://", "https://", "http://"}) {
    if (base::ascii_iequals(rest.substr(0, scheme.size()), scheme)) {
      rest.remove_prefix(scheme.size());
      break;
    }
  }
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  rest = rest.substr(0, rest.find_first_of("/?"));
  std::optional<std::uint16_t> embedded;
  if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    embedded = port_digits(rest.substr(colon + 1));
    if (embedded) rest = rest.substr(0, colon);
  }
  MailHost parsed{std::string(rest), port != 0 ? port : embedded.value_or(default_port)};
  if (embedded)
    log::info("email", fmt::format("URL 解析: 从主机字符串剥离内嵌端口 Some({}) -> {}", *embedded, parsed.port));
  return parsed;
}

std::expected<CurlMailTarget, std::string> smtp_curl_target(std::string_view host, std::uint16_t port,
                                                            std::string_view user, std::string_view password,
                                                            EmailEncryption encryption) {
  constexpr std::string_view kEmpty = "SMTP 主机为空";
  if (base::is_unicode_blank(host)) return std::unexpected(std::string(kEmpty));
  MailHost parsed = parse_mail_host(host, port, smtp_default_port(encryption));
  if (parsed.host.empty()) return std::unexpected(std::string(kEmpty));
  const bool starttls_port = parsed.port == 25 || parsed.port == 587;
  if (encryption == EmailEncryption::Tls)
    return starttls_port ? target_with("smtp", std::move(parsed), "", user, password, EmailEncryption::StartTls)
                         : target_with("smtps", std::move(parsed), "", user, password, EmailEncryption::Tls);
  if (parsed.port == 465) return target_with("smtps", std::move(parsed), "", user, password, EmailEncryption::Tls);
  return target_with("smtp", std::move(parsed), "", user, password, encryption);
}

std::expected<CurlMailTarget, std::string> imap_curl_target(std::string_view host, std::uint16_t port,
                                                            std::string_view user, std::string_view password,
                                                            EmailEncryption encryption) {
  constexpr std::string_view kEmpty = "IMAP 主机为空";
  if (base::is_unicode_blank(host)) return std::unexpected(std::string(kEmpty));
  MailHost parsed = parse_mail_host(host, port, encryption == EmailEncryption::Tls ? 993 : 143);
  if (parsed.host.empty()) return std::unexpected(std::string(kEmpty));
  if (parsed.port == 143) {
    const EmailEncryption used = encryption == EmailEncryption::Tls ? EmailEncryption::StartTls : encryption;
    return target_with("imap", std::move(parsed), "/INBOX", user, password, used);
  }
  if (parsed.port == 993 || encryption == EmailEncryption::Tls)
    return target_with("imaps", std::move(parsed), "/INBOX", user, password, EmailEncryption::Tls);
  return target_with("imap", std::move(parsed), "/INBOX", user, password, encryption);
}

std::vector<std::string> curl_mail_arguments(const CurlMailTarget& target, std::string_view config_source,
                                             std::span<const std::string> operation, bool verify_cert) {
  std::vector<std::string> args{"-s", "--show-error", "--url", target.url, "-K", std::string(config_source)};
  args.insert(args.end(), operation.begin(), operation.end());
  for (const char* common : {"--connect-timeout", "15", "--max-time", "60", "--ipv4"}) args.emplace_back(common);
  args.insert(args.end(), target.extra_args.begin(), target.extra_args.end());
  args.emplace_back("--ssl-no-revoke");
  if (!verify_cert) args.emplace_back("--insecure");
  return args;
}

std::expected<base::CapturedOutput, std::string> run_mail_curl(const CurlMailTarget& target,
                                                               std::span<const std::string> operation,
                                                               bool verify_cert) {
  base::ProcessCommand command = base::hidden_command("curl");
  command.arguments = curl_mail_arguments(target, "-", operation, verify_cert);
  // curl's own --max-time ends every call; this only guards against a curl that hangs.
  auto output = base::run_captured(std::move(command), {.input = curl_credential_config(target.credential),
                                                        .timeout = std::chrono::seconds(120), .output_limit = {}});
  if (!output) return std::unexpected(std::move(output.error().message));
  return std::move(*output);
}

std::string curl_credential_config(std::string_view credential) {
  std::string line = "user = \"";
  for (const char c : credential) {
    switch (c) {
      case '\\': line += "\\\\"; break;
      case '"': line += "\\\""; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      case '\v': line += "\\v"; break;
      default: line += c;
    }
  }
  line += "\"\n";
  return line;
}

std::string output_excerpt(std::string_view bytes) {
  const std::string decoded = base::decode_utf8_lossy(bytes);
  const std::string_view trimmed = base::trim_unicode_space(decoded);
  if (trimmed.empty()) return "(空)";
  std::string escaped;
  for (const char c : trimmed) {
    if (c == '\r') escaped += "\\r";
    else if (c == '\n') escaped += "\\n";
    else escaped += c;
  }
  return base::cut_chars(escaped, 800, "…");
}

void log_curl_failure(std::string_view log_target, std::string_view label, std::string_view host,
                      std::uint16_t port, const base::CapturedOutput& output, std::uint64_t elapsed_ms) {
  if (output.status.success()) return;
  const std::string exit = output.status.code ? fmt::format("Some({})", *output.status.code) : "None";
  log::warn(log_target, fmt::format("[{}] 失败 {}:{} {}ms exit={}\nstdout: {}\nstderr: {}", label, host, port,
                                    elapsed_ms, exit, output_excerpt(output.out), output_excerpt(output.err)));
}

void diagnose_mail_reachability(std::string_view log_target, std::string_view host, std::uint16_t port,
                                std::chrono::milliseconds per_address) {
  auto addresses = resolve_mail_host(host, port);
  if (!addresses) {
    log::warn(log_target, addresses.error());
    return;
  }
  for (const ResolvedAddress& address : *addresses)
    if (connect_address(address, per_address)) return;
  log::warn(log_target, fmt::format("TCP 不可达 {}:{}（可能被防火墙/运营商封禁该端口）", host, port));
}

std::string email_failure_hint(std::string_view protocol, std::string_view host, std::uint16_t port,
                               EmailEncryption encryption, std::string_view error) {
  std::string hint = fmt::format("（{} {}:{}，{}）", protocol, host, port, encryption_label(encryption));
  const auto has = [&](std::string_view piece) { return error.find(piece) != std::string_view::npos; };
  // The reply code 535 on its own, not the tail of a longer number such as curl's "0 to 65535".
  const auto has_code_535 = [&] {
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t at = error.find("535"); at != std::string_view::npos; at = error.find("535", at + 1))
      if ((at == 0 || !is_digit(error[at - 1])) && (at + 3 == error.size() || !is_digit(error[at + 3]))) return true;
    return false;
  };
  if (has("timed out") || has("(28)")) {
    hint += "；连接超时：请确认服务器仅填主机名（勿含 :端口）、端口与加密方式匹配";
    if (protocol == "SMTP") {
      if (port == 465)
        hint += "；465 请使用 TLS/SSL（smtps），密码须为客户端授权码而非网页登录密码";
      else if (port == 587 && encryption == EmailEncryption::StartTls)
        hint += "；也可改试 465 + TLS/SSL";
      else if (port == 587)
        hint += "（587 请选 STARTTLS）";
    }
  } else if (has("(67)") || has_code_535() || has("Login denied") || has("authentication failed")) {
    hint += "；认证失败：QQ/腾讯企业邮箱请使用「客户端专用密码/授权码」，不是网页登录密码";
  } else if (has("(3)") && has("Port numbers")) {
    hint += "；地址格式错误：服务器请只填主机名如 imap.qq.com，端口单独填写";
  } else if (has("schannel") && (has("REVOCATION") || has("0x80092013"))) {
    hint += "；Windows 证书吊销检查失败，请更新 curl 或暂时关闭「验证证书」";
  }
  return hint;
}

}  // namespace zelt::mail
