// Test helper: the system's own mail servers, postfix for SMTP and dovecot for IMAP, each started
// from a configuration folder of the test's own under /var/tmp (/tmp is closed to the postfix and
// dovecot users on some machines) and listening on free loopback ports only: SMTP and IMAP in
// plain text with STARTTLS offered, and both with TLS from the first octet. Mailbox users log in
// with a password (dovecot checks it for both servers); every address of the mail domain gets
// its own maildir, which postfix delivers into and dovecot serves as the INBOX. Both servers are
// stopped by their process ids when the object goes, also when the test failed. Tests only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.hpp"

namespace zelt::mail::testing {

// The domain the servers take mail for; mail to any other domain is refused.
inline constexpr std::string_view kRealMailDomain = "test.example";

// A mailbox of the domain. An empty password makes a mailbox that receives but cannot log in.
struct MailboxUser {
  std::string address;
  std::string password;
};

// Why the servers cannot run on this machine (programs missing, not root), or nothing.
std::optional<std::string> real_mail_servers_unavailable();

class RealMailServers {
 public:
  // Writes both configurations, starts postfix's master and dovecot in the foreground and waits
  // (bounded) until all four ports accept connections; the reason (with the servers' logs) when
  // they do not.
  static std::expected<std::unique_ptr<RealMailServers>, std::string> start(std::vector<MailboxUser> users);

  // Stops both servers (SIGTERM to their process groups, SIGKILL after a bounded wait) and
  // removes the folder.
  ~RealMailServers();
  RealMailServers(const RealMailServers&) = delete;
  RealMailServers& operator=(const RealMailServers&) = delete;

  std::uint16_t smtp_port() const { return smtp_port_; }    // plain, STARTTLS offered
  std::uint16_t smtps_port() const { return smtps_port_; }  // TLS from the first octet
  std::uint16_t imap_port() const { return imap_port_; }    // plain, STARTTLS offered
  std::uint16_t imaps_port() const { return imaps_port_; }  // TLS from the first octet
  // The servers' certificate (self-signed for 127.0.0.1 and localhost, its own authority).
  const std::filesystem::path& certificate() const { return certificate_; }

  // Puts `message` (a whole RFC 5322 message) into the INBOX of `address` as a delivery would.
  void deliver(std::string_view address, std::string_view message) const;
  // The messages in the INBOX of `address`, oldest first.
  std::vector<std::string> messages(std::string_view address) const;
  // How many messages of the INBOX of `address` carry the \Seen flag.
  std::size_t seen_count(std::string_view address) const;
  // Waits until the INBOX of `address` holds at least `count` messages, polling for at most
  // `limit`; the messages then (fewer when the time ran out).
  std::vector<std::string> wait_for_messages(std::string_view address, std::size_t count,
                                             std::chrono::seconds limit = std::chrono::seconds(60)) const;
  // The ends of both servers' logs, for a failure message.
  std::string logs() const;

 private:
  RealMailServers() = default;
  std::filesystem::path maildir(std::string_view address) const;
  std::optional<std::string> write_configuration(const std::vector<MailboxUser>& users);
  void stop();

  std::filesystem::path folder_;
  std::filesystem::path certificate_;
  std::uint16_t smtp_port_ = 0, smtps_port_ = 0, imap_port_ = 0, imaps_port_ = 0;
  std::optional<base::Process> dovecot_;
  std::optional<base::Process> postfix_;
};

}  // namespace zelt::mail::testing
