// The mail servers as curl reaches them: a configured host text and port turned into a curl
// target (address, credential, TLS options), the argument layout every mail call of curl shares,
// the credential handed over as curl configuration, the warning a failed run writes, the network
// check after a failed connection and the hint a failure message ends with. Any thread; only
// `diagnose_mail_reachability` touches the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/email_settings.hpp"

namespace zelt::base {
struct CapturedOutput;
}

namespace zelt::mail {

// The transport of a mail connection; the configuration keeps it in `smtp_tls` / `imap_tls`.
using EmailEncryption = config::EmailTlsMode;

// "无加密", "STARTTLS" or "TLS/SSL".
std::string_view encryption_label(EmailEncryption encryption);

// One mail server as a call reaches it: the configured host text and port, the credential in
// plain text, the transport and whether its certificate is checked.
struct MailAccount {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string password;
  EmailEncryption encryption = EmailEncryption::None;
  bool verify_cert = true;
  bool operator==(const MailAccount&) const = default;
};

// The SMTP and the IMAP account of `settings`, with the plain password given.
MailAccount smtp_account(const config::EmailSettings& settings, std::string password);
MailAccount imap_account(const config::EmailSettings& settings, std::string password);

// True when `text` holds a carriage return, a line feed or a NUL: such a user name or password
// would end a protocol line early.
bool breaks_protocol_line(std::string_view text);

// The SMTP port of a transport when none is set: 25, 587 (STARTTLS) or 465 (TLS).
std::uint16_t smtp_default_port(EmailEncryption encryption);

struct MailHost {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const MailHost&) const = default;
};

// The host of `text` without white space, one leading scheme ("imaps://" … "http://", any ASCII
// case), leading "/" and anything from the next "/" or "?"; a trailing ":" and digits up to 65535
// is an embedded port and leaves the host. The port is `port` when not 0, else the embedded one,
// else `default_port`. An embedded port is logged (INFO at `email`). Never fails.
MailHost parse_mail_host(std::string_view text, std::uint16_t port, std::uint16_t default_port);

struct CurlMailTarget {
  std::string url;
  std::string credential;               // "{user}:{password}"
  std::vector<std::string> extra_args;  // empty or exactly "--ssl-reqd"
  std::string host;
  std::uint16_t port = 0;
  EmailEncryption encryption = EmailEncryption::None;  // the one used, after the port's rule
  bool operator==(const CurlMailTarget&) const = default;
};

// The SMTP target ("smtp://" or "smtps://" host and port) or "SMTP 主机为空". The default port
// follows the configured encryption (25, 587, 465); port 465 always means TLS, 25 and 587 with
// `Tls` mean STARTTLS.
std::expected<CurlMailTarget, std::string> smtp_curl_target(std::string_view host, std::uint16_t port,
                                                            std::string_view user, std::string_view password,
                                                            EmailEncryption encryption);

// The IMAP target ("imap://" or "imaps://" host, port and "/INBOX") or "IMAP 主机为空". Default
// port 993 for `Tls`, else 143; 143 means STARTTLS when `Tls` was configured, 993 always TLS.
std::expected<CurlMailTarget, std::string> imap_curl_target(std::string_view host, std::uint16_t port,
                                                            std::string_view user, std::string_view password,
                                                            EmailEncryption encryption);

// The arguments of one mail call of curl, in order: "-s", "--show-error", "--url" and the URL;
// "-K" and `config_source` (the configuration that holds the credential: "-" for standard input
// or a file's path); `operation`; the common time-outs and "--ipv4"; the target's extra
// arguments; "--ssl-no-revoke"; "--insecure" unless `verify_cert`. The caller appends what its
// operation needs after them.
std::vector<std::string> curl_mail_arguments(const CurlMailTarget& target, std::string_view config_source,
                                             std::span<const std::string> operation, bool verify_cert);

// Runs curl with `curl_mail_arguments` of `target` and `operation`, the credential's
// configuration on its standard input (so the call's own input stays free for nothing else).
// Errors: curl could not be run, with the system's text.
std::expected<base::CapturedOutput, std::string> run_mail_curl(const CurlMailTarget& target,
                                                               std::span<const std::string> operation,
                                                               bool verify_cert);

// The curl configuration line that sets the user option to `credential`, quoted by curl's
// configuration syntax so any character of a password survives ('"', '\', tabs, line ends).
std::string curl_credential_config(std::string_view credential);

// `bytes` as UTF-8 (invalid sequences replaced), trimmed, CR and LF written as "\r" and "\n", cut
// to 800 characters with "…"; "(空)" when nothing is left.
std::string output_excerpt(std::string_view bytes);

// When `output` did not end in success: WARN at `log_target` "[{label}] 失败 {host}:{port}
// {elapsed}ms exit={exit}" with the excerpts of both streams. Only curl's own output is shown.
void log_curl_failure(std::string_view log_target, std::string_view label, std::string_view host,
                      std::uint16_t port, const base::CapturedOutput& output, std::uint64_t elapsed_ms);

// Resolves host and port and tries a TCP connection to each address (`per_address` each); writes
// WARN at `log_target` when the name does not resolve or no address answers. Blocking.
void diagnose_mail_reachability(std::string_view log_target, std::string_view host, std::uint16_t port,
                                std::chrono::milliseconds per_address = std::chrono::seconds(5));

// "（{protocol} {host}:{port}，{mode}）" and the explanation of the first rule `error` matches:
// a time-out (with the port advice for SMTP), a refused login, a malformed address, a revocation
// check that failed.
std::string email_failure_hint(std::string_view protocol, std::string_view host, std::uint16_t port,
                               EmailEncryption encryption, std::string_view error);

}  // namespace zelt::mail
