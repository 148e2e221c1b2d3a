// The server side of HTTPS: the PEM readers and the TLS configuration that every connection of a
// TLS listener shares read-only (server certificate chain, private key and, for mutual TLS, the
// client CA that every client certificate must be issued by). OpenSSL stays inside the .cpp file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace zelt::server {

// Opaque: the TLS context (in the .cpp file and the listener).
struct TlsServerConfig;

// How many certificates (or whether a key) a PEM file holds, as read by the readers below: every
// section of the wanted kind, in file order; other sections are skipped. Errors: the file cannot
// be opened (the system's message), the PEM text is malformed (the reader's message), or nothing
// of the kind is there ("未在 {path} 中找到证书" / "未在 {path} 中找到私钥").
Result<std::size_t> load_tls_certificates(const std::filesystem::path& path);
// The first private key of the file (PKCS#8, PKCS#1 or SEC1); its key type on success.
Result<std::string> load_tls_private_key(const std::filesystem::path& path);

// Builds the shared configuration (TLS 1.2 and 1.3, no ALPN list). With `client_ca`, every client
// must present a certificate issued by one of its certificates. The error is the message the
// start-up fails with.
Result<std::shared_ptr<TlsServerConfig>> build_tls_server_config(const std::filesystem::path& cert,
                                                                 const std::filesystem::path& key,
                                                                 const std::optional<std::filesystem::path>& client_ca);

}  // namespace zelt::server
