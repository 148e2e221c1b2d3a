// The agent's mail account: outgoing (SMTP) and incoming (IMAP). The record has no key of its own
// in `config.json`: its 15 keys stand flattened among the top-level keys, after those of
// AgentZeltSettings, and are all always written.
#pragma once

#include <cstdint>
#include <string>

#include "base/record/record.hpp"

namespace zelt::config {

// How the matching password is kept in the file: `None` as plain text, `Aes256` encrypted.
// Stored capitalised.
enum class EmailEncryption { None, Aes256 };

constexpr auto record_words(record::of<EmailEncryption>) {
  return record::words<EmailEncryption>("EmailEncryption", "None", "Aes256");
}

// The transport encryption of a mail connection. Stored capitalised.
enum class EmailTlsMode { None, StartTls, Tls };

constexpr auto record_words(record::of<EmailTlsMode>) {
  return record::words<EmailTlsMode>("EmailTlsMode", "None", "StartTls", "Tls");
}

// Every key defaults to its member initialiser, which is also the record default; null is refused
// for every key. Note the two transports differ: SMTP defaults to `None`, IMAP to `Tls`.
// `smtp_pass` and `imap_pass` are secrets (config_secret_fields.hpp), held as the file holds them;
// the codec adds or removes no protection and leaves the `*_encryption` switches as given.
struct EmailSettings {
  // The sender address.
  std::string smtp_from;
  std::string smtp_host;
  std::uint16_t smtp_port = 0;
  std::string smtp_user;
  std::string smtp_pass;
  EmailEncryption smtp_encryption = EmailEncryption::None;
  EmailTlsMode smtp_tls = EmailTlsMode::None;
  bool smtp_verify_cert = true;
  std::string imap_host;
  std::uint16_t imap_port = 0;
  std::string imap_user;
  std::string imap_pass;
  EmailEncryption imap_encryption = EmailEncryption::None;
  EmailTlsMode imap_tls = EmailTlsMode::Tls;
  bool imap_verify_cert = true;

  bool operator==(const EmailSettings&) const = default;
};

constexpr auto record_fields(record::of<EmailSettings>) {
  using R = EmailSettings;
  using record::field;
  return record::describe<R>(
      "EmailSettings", record::defaults, field("smtp_from", &R::smtp_from), field("smtp_host", &R::smtp_host),
      field("smtp_port", &R::smtp_port), field("smtp_user", &R::smtp_user), field("smtp_pass", &R::smtp_pass),
      field("smtp_encryption", &R::smtp_encryption), field("smtp_tls", &R::smtp_tls),
      field("smtp_verify_cert", &R::smtp_verify_cert), field("imap_host", &R::imap_host),
      field("imap_port", &R::imap_port), field("imap_user", &R::imap_user), field("imap_pass", &R::imap_pass),
      field("imap_encryption", &R::imap_encryption), field("imap_tls", &R::imap_tls),
      field("imap_verify_cert", &R::imap_verify_cert));
}
ZELT_RECORD_CODEC_DECLARE(EmailSettings);

}  // namespace zelt::config
