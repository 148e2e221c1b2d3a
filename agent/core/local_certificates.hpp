// The X.509 generator of the key set: ECDSA P-256 key pairs and the certificates of the local
// authority, the server and the client, signed with ECDSA-SHA256, valid from 1975-01-01 to
// 4096-01-01, with a common name only as subject and no extended key usage. Output is PEM with
// CRLF line ends. OpenSSL stays inside the .cpp file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zelt::core {

// What a certificate is for; each kind has its common name, key usage and basic constraints:
// authority "zelt-agent-ca" (keyCertSign, cRLSign; CA without a path length limit), server
// "zelt-agent" (digitalSignature, keyEncipherment; not a CA), client "zelt-agent-client"
// (digitalSignature; not a CA).
enum class CertificateRole { Authority, Server, Client };

class LocalCertificate;

// Makes a new key pair and the certificate of `role`. `hosts` are the subject alternative names
// (ignored for the authority): trimmed, blank entries dropped, "localhost" when none remain; an
// entry that parses as an IPv4 or IPv6 address is an IP entry (a repeated address once), any
// other a DNS entry, in list order. Signed by `issuer` when given (an authority made here), else
// by itself. Errors carry the generator's reason. Any thread.
Result<LocalCertificate> make_certificate(CertificateRole role, const std::vector<std::string>& hosts,
                                          const LocalCertificate* issuer = nullptr);

// A new certificate with its private key, both as PEM text (the key as unencrypted PKCS#8).
// The key stays available for signing further certificates when this one is an authority.
class LocalCertificate {
 public:
  ~LocalCertificate();
  LocalCertificate(LocalCertificate&&) noexcept;
  LocalCertificate& operator=(LocalCertificate&&) noexcept;

  const std::string& certificate_pem() const { return certificate_pem_; }
  const std::string& private_key_pem() const { return private_key_pem_; }

  struct Parts;  // the generator's key and certificate

 private:
  friend Result<LocalCertificate> make_certificate(CertificateRole, const std::vector<std::string>&,
                                                   const LocalCertificate*);
  explicit LocalCertificate(std::unique_ptr<Parts> parts);

  std::unique_ptr<Parts> parts_;
  std::string certificate_pem_;
  std::string private_key_pem_;
};

// `pem` with every line ending in CRLF.
std::string with_crlf_line_ends(std::string_view pem);

}  // namespace zelt::core
