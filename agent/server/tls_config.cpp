#include "agent/server/tls_config.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "agent/server/tls_context.hpp"
#include "log/log.hpp"

namespace zelt::server {

namespace {

constexpr std::string_view kTlsConfigLog = "zelt_agent_server";

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// The text of the oldest error OpenSSL queued (the cause, not its consequences); clears the queue.
std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown TLS error";
  const char* reason = ERR_reason_error_string(code);
  if (reason != nullptr) return reason;
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::unexpected(Error(std::strerror(errno)));
  std::string text;
  std::array<char, 8192> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) text.append(buffer.data(), n);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) return std::unexpected(Error(std::strerror(error)));
  return text;
}

struct PemSection {
  std::string name;
  std::string der;
};

// Every PEM section of the file, in order.
Result<std::vector<PemSection>> read_pem(const std::filesystem::path& path) {
  const std::string text = ZELT_TRY(read_file(path));
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  std::vector<PemSection> sections;
  ERR_clear_error();
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) == 0) {
      const unsigned long last = ERR_peek_last_error();
      if (ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE) {
        ERR_clear_error();  // the end of the text
        return sections;
      }
      return std::unexpected(Error(openssl_error()));
    }
    sections.push_back({name, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))});
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
}

Result<std::vector<X509Ptr>> read_certificates(const std::filesystem::path& path) {
  const auto sections = ZELT_TRY(read_pem(path));
  std::vector<X509Ptr> certificates;
  for (const PemSection& s : sections) {
    if (s.name != "CERTIFICATE") continue;
    const auto* der = reinterpret_cast<const unsigned char*>(s.der.data());
    X509Ptr certificate(d2i_X509(nullptr, &der, static_cast<long>(s.der.size())));
    if (!certificate) return std::unexpected(Error(openssl_error()));
    certificates.push_back(std::move(certificate));
  }
  if (certificates.empty()) return std::unexpected(Error(fmt::format("未在 {} 中找到证书", path.string())));
  return certificates;
}

Result<KeyPtr> read_private_key(const std::filesystem::path& path) {
  const auto sections = ZELT_TRY(read_pem(path));
  for (const PemSection& s : sections) {
    int type = 0;  // PKCS#8 names its algorithm inside
    if (s.name == "RSA PRIVATE KEY") type = EVP_PKEY_RSA;  // PKCS#1
    else if (s.name == "EC PRIVATE KEY") type = EVP_PKEY_EC;  // SEC1
    else if (s.name != "PRIVATE KEY") continue;
    const auto* der = reinterpret_cast<const unsigned char*>(s.der.data());
    const long size = static_cast<long>(s.der.size());
    KeyPtr key(type == 0 ? d2i_AutoPrivateKey(nullptr, &der, size) : d2i_PrivateKey(type, nullptr, &der, size));
    if (!key) return std::unexpected(Error(openssl_error()));
    return key;
  }
  return std::unexpected(Error(fmt::format("未在 {} 中找到私钥", path.string())));
}

Result<void> install_chain_and_key(SSL_CTX* ctx, const std::vector<X509Ptr>& chain, EVP_PKEY* key) {
  const auto refused = [] { return std::unexpected(Error(fmt::format("TLS 服务端证书无效: {}", openssl_error()))); };
  ERR_clear_error();
  if (SSL_CTX_use_certificate(ctx, chain.front().get()) != 1) return refused();
  for (std::size_t i = 1; i < chain.size(); ++i)
    if (SSL_CTX_add1_chain_cert(ctx, chain[i].get()) != 1) return refused();
  if (SSL_CTX_use_PrivateKey(ctx, key) != 1) return refused();
  if (SSL_CTX_check_private_key(ctx) != 1) return refused();
  return {};
}

}  // namespace

Result<std::size_t> load_tls_certificates(const std::filesystem::path& path) {
  const auto certificates = ZELT_TRY(read_certificates(path));
  return certificates.size();
}

Result<std::string> load_tls_private_key(const std::filesystem::path& path) {
  const KeyPtr key = ZELT_TRY(read_private_key(path));
  const char* name = OBJ_nid2sn(EVP_PKEY_get_base_id(key.get()));
  return std::string(name != nullptr ? name : "");
}

Result<std::shared_ptr<TlsServerConfig>> build_tls_server_config(const std::filesystem::path& cert,
                                                                 const std::filesystem::path& key,
                                                                 const std::optional<std::filesystem::path>& client_ca) {
  auto chain = read_certificates(cert);
  if (!chain) return std::unexpected(Error(fmt::format("读取 TLS 证书 {} 失败: {}", cert.string(), chain.error().message)));
  auto private_key = read_private_key(key);
  if (!private_key)
    return std::unexpected(Error(fmt::format("读取 TLS 私钥 {} 失败: {}", key.string(), private_key.error().message)));

  auto config = std::make_shared<TlsServerConfig>();
  SSL_CTX* ctx = config->context.native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  if (client_ca) {
    const auto roots = ZELT_TRY(read_certificates(*client_ca));
    X509_STORE* store = X509_STORE_new();
    ERR_clear_error();
    for (const X509Ptr& root : roots) {
      if (X509_STORE_add_cert(store, root.get()) != 1) {
        X509_STORE_free(store);
        return std::unexpected(Error(openssl_error()));
      }
    }
    SSL_CTX_set_cert_store(ctx, store);  // the context owns the store now
    for (const X509Ptr& root : roots)
      if (SSL_CTX_add_client_CA(ctx, root.get()) != 1)
        return std::unexpected(Error(fmt::format("mTLS 客户端 CA 无效: {}", openssl_error())));
    // A resumed session is accepted only by the context that checked its client certificate.
    static constexpr unsigned char kSessionContext[] = "zelt-agent";
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  ZELT_TRY(install_chain_and_key(ctx, *chain, private_key->get()));
  if (client_ca) log::info(kTlsConfigLog, "mTLS: 已启用客户端证书校验");
  return config;
}

}  // namespace zelt::server
