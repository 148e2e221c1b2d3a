#include "agent/core/key_set.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "agent/core/local_certificates.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "ai/secret_guard/crypto.hpp"
#include "ai/secret_guard/private_files.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/private_folders.hpp"
#include "base/utf8.hpp"

namespace zelt::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTokensHeader = "# zelt-agent 连接 Token（勿提交版本库）\n";
constexpr std::string_view kApiTokenKey = "ZELT_AGENT_TOKEN=";
constexpr std::string_view kAdminTokenKey = "ZELT_AGENT_ADMIN_TOKEN=";
constexpr std::size_t kTokenBytes = 32;

bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

Error file_exists_error(const fs::path& path) {
  return Error::format("文件已存在: {}（加 --force 覆盖）", path.string());
}

// Whether a written file holds a secret: private keys and tokens get mode 0600.
enum class Content { Public, Secret };

// Writes a file of the key set. Without `force` an existing entry (file or folder) is refused and
// a new file is created exclusively, so a racing writer cannot be overwritten either; with `force`
// the file is replaced atomically. Secrets are created 0600 whatever the umask.
Result<void> write_key_file(const fs::path& path, std::string_view content, bool force, Content kind) {
  if (!force) {
    if (something_at(path)) return std::unexpected(file_exists_error(path));
    if (kind == Content::Secret) {
      const auto created = ZELT_TRY(secret_guard::create_new_private_file(path, content));
      if (created == secret_guard::CreateOutcome::AlreadyExists) return std::unexpected(file_exists_error(path));
      return {};
    }
  }
  return kind == Content::Secret ? base::atomic_write_owner_only(path, content) : base::atomic_write(path, content);
}

// The folder of the key set: created 0700 with its missing parents; an existing folder that
// others could enter is tightened before a secret goes in.
Result<void> prepare_folder(const fs::path& dir) {
  ZELT_TRY(base::create_private_folders(dir));
  return base::make_folder_private(dir);
}


}  // namespace

fs::path keys_dir() { return base::data_dir() / "keys"; }

TokenPair read_tokens_env() {
  const auto bytes = base::read_file_bytes(keys_dir() / "tokens.env");
  TokenPair tokens;
  if (!bytes || !*bytes) return tokens;
  std::string_view text(**bytes);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::trim_unicode_space(line);
    if (line.starts_with(kApiTokenKey))
      tokens.api_token = std::string(base::trim_unicode_space(line.substr(kApiTokenKey.size())));
    else if (line.starts_with(kAdminTokenKey))
      tokens.admin_token = std::string(base::trim_unicode_space(line.substr(kAdminTokenKey.size())));
  }
  return tokens;
}

std::string tokens_env_text(const std::string& api_token, const std::string& admin_token) {
  std::string text(kTokensHeader);
  if (!api_token.empty()) fmt::format_to(std::back_inserter(text), "{}{}\n", kApiTokenKey, api_token);
  if (!admin_token.empty()) fmt::format_to(std::back_inserter(text), "{}{}\n", kAdminTokenKey, admin_token);
  return text;
}

Result<fs::path> write_tokens_env(const std::string& api_token, const std::string& admin_token) {
  const fs::path dir = keys_dir();
  ZELT_TRY(prepare_folder(dir));
  const fs::path path = dir / "tokens.env";
  ZELT_TRY(base::atomic_write_owner_only(path, tokens_env_text(api_token, admin_token)));
  return path;
}

Result<std::string> generate_token() {
  auto bytes = secret_guard::random_bytes(kTokenBytes);
  if (!bytes) return std::unexpected(Error::format("随机数生成失败: {}", bytes.error().message));
  return secret_guard::base64url_encode_unpadded(*bytes);
}

Result<GeneratedKeys> generate_keys(const KeysGenerateOptions& options) {
  if (!options.tokens && !options.tls)
    return std::unexpected(Error("请至少生成 Token 或 TLS 证书（默认两者都生成）"));
  ZELT_TRY(prepare_folder(options.dir));

  GeneratedKeys keys;
  keys.dir = options.dir;
  if (options.tokens) {
    keys.api_token = ZELT_TRY(generate_token());
    if (!options.api_token_only) keys.admin_token = ZELT_TRY(generate_token());
  }
  keys.tokens_env = options.dir / "tokens.env";

  if (options.tokens) {
    const std::string text = tokens_env_text(keys.api_token, keys.admin_token);
    const auto token_file_exists = [&] {
      return Error::format("Token 文件已存在：{}（--force 覆盖）", keys.tokens_env.string());
    };
    if (options.force) {
      ZELT_TRY(base::atomic_write_owner_only(keys.tokens_env, text));
    } else {
      if (something_at(keys.tokens_env)) return std::unexpected(token_file_exists());
      const auto created = ZELT_TRY(secret_guard::create_new_private_file(keys.tokens_env, text));
      if (created == secret_guard::CreateOutcome::AlreadyExists) return std::unexpected(token_file_exists());
    }
  }

  if (options.tls) {
    std::optional<LocalCertificate> authority;
    if (options.mtls) {
      authority = ZELT_TRY(make_certificate(CertificateRole::Authority, options.hosts));
      ZELT_TRY(write_key_file(options.dir / "ca.pem", authority->certificate_pem(), options.force, Content::Public));
      ZELT_TRY(write_key_file(options.dir / "ca.key", authority->private_key_pem(), options.force, Content::Secret));
      keys.client_ca = options.dir / "ca.pem";
    }
    const LocalCertificate* issuer = authority ? &*authority : nullptr;
    const LocalCertificate server = ZELT_TRY(make_certificate(CertificateRole::Server, options.hosts, issuer));
    ZELT_TRY(write_key_file(options.dir / "server.pem", server.certificate_pem(), options.force, Content::Public));
    keys.server_cert = options.dir / "server.pem";
    ZELT_TRY(write_key_file(options.dir / "server.key", server.private_key_pem(), options.force, Content::Secret));
    keys.server_key = options.dir / "server.key";
    if (authority) {
      const LocalCertificate client = ZELT_TRY(make_certificate(CertificateRole::Client, options.hosts, issuer));
      ZELT_TRY(write_key_file(options.dir / "client.pem", client.certificate_pem(), options.force, Content::Public));
      keys.client_cert = options.dir / "client.pem";
      ZELT_TRY(write_key_file(options.dir / "client.key", client.private_key_pem(), options.force, Content::Secret));
      keys.client_key = options.dir / "client.key";
    }
  }
  return keys;
}

std::vector<std::string> key_hosts(std::vector<std::string> hosts) {
  if (hosts.empty()) hosts = {"127.0.0.1", "localhost"};
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return hosts;
}

KeysGenerateOptions default_key_options() {
  KeysGenerateOptions options;
  options.dir = keys_dir();
  options.hosts = key_hosts({});
  return options;
}

std::string keys_summary_text(const GeneratedKeys& keys, bool mtls) {
  std::string out;
  const auto line = [&out](std::string_view text) {
    out += text;
    out += '\n';
  };
  line(fmt::format("已写入目录: {}", keys.dir.string()));
  if (!keys.api_token.empty()) {
    line("");
    line(fmt::format("Token（亦见 {}）:", keys.tokens_env.string()));
    line(fmt::format("  ZELT_AGENT_TOKEN={}", keys.api_token));
    if (!keys.admin_token.empty()) line(fmt::format("  ZELT_AGENT_ADMIN_TOKEN={}", keys.admin_token));
  }
  if (keys.server_cert && keys.server_key) {
    line("");
    line("TLS:");
    line(fmt::format("  --tls-cert {}", keys.server_cert->string()));
    line(fmt::format("  --tls-key  {}", keys.server_key->string()));
  }
  if (mtls) {
    if (keys.client_ca) line(fmt::format("  --tls-client-ca {}", keys.client_ca->string()));
    if (keys.client_cert && keys.client_key) {
      line("");
      line("客户端 mTLS（Pelora Pad 面板）:");
      line(fmt::format("  证书: {}", keys.client_cert->string()));
      line(fmt::format("  私钥: {}", keys.client_key->string()));
    }
  }
  std::string start = "zelt-agent serve --bind 0.0.0.0:9876";
  if (!keys.api_token.empty()) start += fmt::format(" --token \"{}\"", keys.api_token);
  if (!keys.admin_token.empty()) start += fmt::format(" --admin-token \"{}\"", keys.admin_token);
  line("");
  line("启动示例（内网可仅用 Token，无需 TLS）:");
  line("  " + start);
  if (keys.server_cert) {
    std::string with_tls = start;
    if (keys.server_key)
      with_tls += fmt::format(" --tls-cert {} --tls-key {}", keys.server_cert->string(), keys.server_key->string());
    if (mtls && keys.client_ca) with_tls += fmt::format(" --tls-client-ca {}", keys.client_ca->string());
    line("");
    line("启用 TLS 时:");
    line("  " + with_tls);
  }
  line("");
  line(fmt::format("加载 Token: source {}/tokens.env", keys.dir.string()));
  return out;
}

void print_keys_summary(const GeneratedKeys& keys, bool mtls) {
  const std::string text = keys_summary_text(keys, mtls);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace zelt::core
