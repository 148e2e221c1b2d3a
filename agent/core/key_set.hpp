// The server's key set in the data directory's `keys` folder: the token file `tokens.env` with the
// API token (IDE channel, gateway) and the admin token (web console), and the certificate/key
// pairs of the local authority, the server and the client for HTTPS and mutual TLS. Tokens and
// private keys are written with mode 0600 into a folder of mode 0700. Every operation blocks the
// caller, keeps no state and gives its failure as one user-facing text; nothing here logs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace zelt::core {

// What a caller asks `generate_keys` for.
struct KeysGenerateOptions {
  std::filesystem::path dir;        // the folder to write into
  std::vector<std::string> hosts;   // names and addresses for the subject alternative names
  bool tokens = true;               // the API token (and the admin token) and `tokens.env`
  bool tls = true;                  // the server certificate
  bool mtls = false;                // also the authority and the client certificate (with `tls`)
  bool api_token_only = false;      // leave the admin token out
  bool force = false;               // replace existing files
};

// What `generate_keys` wrote. The tokens are in the clear: they are what the user asked for and
// are shown once; never log them.
struct GeneratedKeys {
  std::filesystem::path dir;
  std::string api_token;    // empty when not generated
  std::string admin_token;  // empty when not generated
  std::filesystem::path tokens_env;  // `dir` / "tokens.env", also when no tokens were generated
  std::optional<std::filesystem::path> server_cert, server_key;
  std::optional<std::filesystem::path> client_ca;  // `ca.pem`, the server's client authority
  std::optional<std::filesystem::path> client_cert, client_key;
};

// The two tokens of `tokens.env`; each empty when absent.
struct TokenPair {
  std::string api_token;
  std::string admin_token;
  bool operator==(const TokenPair&) const = default;
};

// The data directory joined with "keys". Creates nothing.
std::filesystem::path keys_dir();

// The tokens of `tokens.env` in `keys_dir`: lines split at line feeds (a carriage return before
// one dropped) and trimmed; "ZELT_AGENT_TOKEN=" and "ZELT_AGENT_ADMIN_TOKEN=" (case-sensitive)
// set their token to the trimmed rest, a later line winning; other lines are ignored. An
// unreadable or missing file gives two empty tokens. Never fails.
TokenPair read_tokens_env();

// Replaces `tokens.env` in `keys_dir` (folder made with mode 0700, file 0600, through a
// temporary file beside it) with the header line and a line per non-empty token; both empty
// still writes the header. Gives the file's path or the file-system error.
Result<std::filesystem::path> write_tokens_env(const std::string& api_token, const std::string& admin_token);

// The text of `tokens.env` for these tokens.
std::string tokens_env_text(const std::string& api_token, const std::string& admin_token);

// A new token: 32 bytes of the operating system's random source in URL-safe base64 without
// padding (43 characters). Fails with "随机数生成失败: {error}".
Result<std::string> generate_token();

// Generates the asked-for part of the key set into `options.dir`, in this order: the tokens and
// `tokens.env`; with `tls`, under `mtls` first `ca.pem` and `ca.key`, then `server.pem` and
// `server.key`, then under `mtls` `client.pem` and `client.key`. Every certificate gets a new key.
// Without `force` an existing file stops the run ("Token 文件已存在：{path}（--force 覆盖）" for
// `tokens.env`, "文件已存在: {path}（加 --force 覆盖）" for the others); files written before a
// failure stay. Neither `tokens` nor `tls`: "请至少生成 Token 或 TLS 证书（默认两者都生成）" and
// nothing touched.
Result<GeneratedKeys> generate_keys(const KeysGenerateOptions& options);

// The hosts of a key generation: `hosts`, or "127.0.0.1" and "localhost" when empty, sorted in
// ascending byte order without duplicates; not trimmed, lower-cased or checked.
std::vector<std::string> key_hosts(std::vector<std::string> hosts);

// `keys_dir`, the hosts "127.0.0.1" and "localhost", tokens and TLS on, the rest off.
KeysGenerateOptions default_key_options();

// The summary of a generation: the folder, the tokens, the TLS options, the client pair under
// `mtls`, and start commands with and without TLS. Each line ends in a line feed.
std::string keys_summary_text(const GeneratedKeys& keys, bool mtls);

// Writes `keys_summary_text` to standard output.
void print_keys_summary(const GeneratedKeys& keys, bool mtls);

}  // namespace zelt::core
