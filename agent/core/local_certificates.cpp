#include "agent/core/local_certificates.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <utility>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "base/utf8.hpp"

namespace zelt::core {

struct LocalCertificate::Parts {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ~Parts() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

namespace {

// The generator's reason for the last failure, or a fixed text when it left none.
Error generator_error(std::string_view what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Error::format("证书生成失败: {}", what);
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return Error::format("证书生成失败: {}: {}", what, text.data());
}

struct RoleRow {
  const char* common_name;
  const char* key_usage;
  const char* basic_constraints;
};

RoleRow role_row(CertificateRole role) {
  switch (role) {
    case CertificateRole::Authority:
      return {"zelt-agent-ca", "critical,keyCertSign,cRLSign", "critical,CA:TRUE"};
    case CertificateRole::Server:
      return {"zelt-agent", "critical,digitalSignature,keyEncipherment", "critical,CA:FALSE"};
    case CertificateRole::Client:
      return {"zelt-agent-client", "critical,digitalSignature", "critical,CA:FALSE"};
  }
  return {"", "", ""};
}

struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct NamesDeleter {
  void operator()(GENERAL_NAMES* n) const { GENERAL_NAMES_free(n); }
};
struct BignumDeleter {
  void operator()(BIGNUM* n) const { BN_free(n); }
};

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

Result<void> add_extension(X509* certificate, X509V3_CTX& context, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return std::unexpected(generator_error(OBJ_nid2sn(nid)));
  const int added = X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
  if (added != 1) return std::unexpected(generator_error(OBJ_nid2sn(nid)));
  return {};
}

// The subject alternative names of the host list, by the rules of make_certificate.
Result<std::unique_ptr<GENERAL_NAMES, NamesDeleter>> alternative_names(const std::vector<std::string>& hosts) {
  std::vector<std::string> entries;
  for (const std::string& host : hosts) {
    const std::string_view trimmed = base::trim_unicode_space(host);
    if (!trimmed.empty()) entries.emplace_back(trimmed);
  }
  if (entries.empty()) entries.emplace_back("localhost");

  std::unique_ptr<GENERAL_NAMES, NamesDeleter> names(sk_GENERAL_NAME_new_null());
  if (!names) return std::unexpected(generator_error("subjectAltName"));
  std::vector<std::string> addresses_seen;
  for (const std::string& entry : entries) {
    std::array<unsigned char, 16> address{};
    std::size_t address_size = 0;
    if (::inet_pton(AF_INET, entry.c_str(), address.data()) == 1)
      address_size = 4;
    else if (::inet_pton(AF_INET6, entry.c_str(), address.data()) == 1)
      address_size = 16;

    GENERAL_NAME* name = GENERAL_NAME_new();
    if (name == nullptr) return std::unexpected(generator_error("subjectAltName"));
    if (address_size > 0) {
      std::string bytes(reinterpret_cast<const char*>(address.data()), address_size);
      if (std::find(addresses_seen.begin(), addresses_seen.end(), bytes) != addresses_seen.end()) {
        GENERAL_NAME_free(name);
        continue;
      }
      addresses_seen.push_back(bytes);
      ASN1_OCTET_STRING* ip = ASN1_OCTET_STRING_new();
      if (ip == nullptr || ASN1_OCTET_STRING_set(ip, address.data(), static_cast<int>(address_size)) != 1) {
        ASN1_OCTET_STRING_free(ip);
        GENERAL_NAME_free(name);
        return std::unexpected(generator_error("subjectAltName"));
      }
      GENERAL_NAME_set0_value(name, GEN_IPADD, ip);
    } else {
      ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
      if (dns == nullptr || ASN1_STRING_set(dns, entry.data(), static_cast<int>(entry.size())) != 1) {
        ASN1_IA5STRING_free(dns);
        GENERAL_NAME_free(name);
        return std::unexpected(generator_error("subjectAltName"));
      }
      GENERAL_NAME_set0_value(name, GEN_DNS, dns);
    }
    if (sk_GENERAL_NAME_push(names.get(), name) == 0) {
      GENERAL_NAME_free(name);
      return std::unexpected(generator_error("subjectAltName"));
    }
  }
  return names;
}

// A positive random serial of 127 bits: the generator must put some serial in, and a random one
// keeps two generations of the same authority apart.
Result<void> set_random_serial(X509* certificate) {
  std::unique_ptr<BIGNUM, BignumDeleter> serial(BN_new());
  if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) == nullptr)
    return std::unexpected(generator_error("serial"));
  return {};
}

}  // namespace

LocalCertificate::LocalCertificate(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
LocalCertificate::~LocalCertificate() = default;
LocalCertificate::LocalCertificate(LocalCertificate&&) noexcept = default;
LocalCertificate& LocalCertificate::operator=(LocalCertificate&&) noexcept = default;

std::string with_crlf_line_ends(std::string_view pem) {
  std::string out;
  out.reserve(pem.size() + pem.size() / 64 + 4);
  for (std::size_t i = 0; i < pem.size(); ++i) {
    if (pem[i] == '\n' && (i == 0 || pem[i - 1] != '\r')) out.push_back('\r');
    out.push_back(pem[i]);
  }
  return out;
}

Result<LocalCertificate> make_certificate(CertificateRole role, const std::vector<std::string>& hosts,
                                          const LocalCertificate* issuer) {
  ERR_clear_error();
  auto parts = std::make_unique<LocalCertificate::Parts>();
  parts->key = EVP_EC_gen("P-256");
  if (parts->key == nullptr) return std::unexpected(generator_error("P-256 key"));
  parts->certificate = X509_new();
  X509* certificate = parts->certificate;
  if (certificate == nullptr) return std::unexpected(generator_error("X509_new"));

  const RoleRow row = role_row(role);
  X509_NAME* subject = X509_get_subject_name(certificate);
  if (X509_set_version(certificate, X509_VERSION_3) != 1 ||
      ASN1_TIME_set_string_X509(X509_getm_notBefore(certificate), "19750101000000Z") != 1 ||
      ASN1_TIME_set_string_X509(X509_getm_notAfter(certificate), "40960101000000Z") != 1 ||
      X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(row.common_name), -1, -1, 0) != 1 ||
      X509_set_pubkey(certificate, parts->key) != 1)
    return std::unexpected(generator_error("certificate fields"));
  ZELT_TRY(set_random_serial(certificate));

  X509* issuer_certificate = issuer != nullptr ? issuer->parts_->certificate : certificate;
  EVP_PKEY* signing_key = issuer != nullptr ? issuer->parts_->key : parts->key;
  if (X509_set_issuer_name(certificate, X509_get_subject_name(issuer_certificate)) != 1)
    return std::unexpected(generator_error("issuer"));

  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer_certificate, certificate, nullptr, nullptr, 0);
  ZELT_TRY(add_extension(certificate, context, NID_basic_constraints, row.basic_constraints));
  ZELT_TRY(add_extension(certificate, context, NID_key_usage, row.key_usage));
  ZELT_TRY(add_extension(certificate, context, NID_subject_key_identifier, "hash"));
  if (issuer != nullptr)
    ZELT_TRY(add_extension(certificate, context, NID_authority_key_identifier, "keyid:always"));
  if (role != CertificateRole::Authority) {
    auto names = ZELT_TRY(alternative_names(hosts));
    if (X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) != 1)
      return std::unexpected(generator_error("subjectAltName"));
  }
  if (X509_sign(certificate, signing_key, EVP_sha256()) == 0) return std::unexpected(generator_error("sign"));

  std::unique_ptr<BIO, BioDeleter> certificate_bio(BIO_new(BIO_s_mem()));
  std::unique_ptr<BIO, BioDeleter> key_bio(BIO_new(BIO_s_mem()));
  if (!certificate_bio || !key_bio || PEM_write_bio_X509(certificate_bio.get(), certificate) != 1 ||
      PEM_write_bio_PKCS8PrivateKey(key_bio.get(), parts->key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return std::unexpected(generator_error("PEM"));

  LocalCertificate out(std::move(parts));
  out.certificate_pem_ = with_crlf_line_ends(bio_text(certificate_bio.get()));
  out.private_key_pem_ = with_crlf_line_ends(bio_text(key_bio.get()));
  return out;
}

}  // namespace zelt::core
