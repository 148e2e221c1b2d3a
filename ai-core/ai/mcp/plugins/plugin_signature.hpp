// Trust in a tool plugin: the signature a manifest may carry, checked at every load. Two forms:
// an Ed25519 signature by a trusted key over a digest of the plugin's name and command template
// (version 1) or of its name, version, publisher, template and the files of its folder
// (version 2); or a keyed SHA-256 digest with a secret shared through ZELT_PLUGIN_SIGNING_KEY.
// Beside the check, the list of trusted public keys: ZELT_PLUGIN_TRUSTED_KEYS and
// `trusted_keys.json`, which the server's plugin routes read and edit.
//
// Nothing is cached: every call reads the environment and the file anew. Any thread; edits of the
// file take its sibling lock without waiting.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zelt::mcp {

// SHA-256 of name ‖ 0x00 ‖ template: 32 bytes.
std::string signature_digest_v1(std::string_view name, std::string_view command_template);

// SHA-256 of "v2" ‖ 0x00 ‖ name ‖ 0x00 ‖ version ‖ 0x00 ‖ publisher ‖ 0x00 ‖ template ‖ 0x00 ‖ the
// 32 bytes of `package_digest`: 32 bytes.
std::string signature_digest_v2(std::string_view name, std::string_view version, std::string_view publisher,
                                std::string_view command_template, std::string_view package_digest);

// The 64 lower-case hex digits of SHA-256 of secret ‖ 0x00 ‖ name ‖ 0x00 ‖ template. One plain
// digest, not an HMAC: publishers rely on this very construction.
std::string keyed_plugin_digest(std::string_view secret, std::string_view name, std::string_view command_template);

// The digest of a plugin folder's direct regular files (no links, no sub-folders, no name that
// begins with "." or is not UTF-8): SHA-256 of the lines name ‖ 0x00 ‖ hex SHA-256 of the content
// ‖ 0x0A sorted by name. 32 bytes, or the file system's error text.
Result<std::string> plugin_package_digest(const std::filesystem::path& folder);

// Success when one of effective_trusted_keys verifies the 64-byte `signature` over the 32-byte
// `digest`; keys that do not parse are passed over. Errors: "无信任公钥：设置
// ZELT_PLUGIN_TRUSTED_KEYS 或 plugins/trusted_keys.json", "插件 `{name}` Ed25519 签名校验失败".
Result<void> verify_with_trusted_keys(std::string_view signature, std::string_view digest, std::string_view name);

// The check of the loader. An absent or blank signature passes unless `required` ("插件 `{}` 缺少
// signature（Ed25519: ed25519:<hex> 或 HMAC digest）"). A present one always goes through the
// check: the Ed25519 form ("ed25519:" or "ED25519:" and 128 hex digits, or the digits alone)
// tries version 2 over `folder` first, then version 1; any other text must equal the keyed digest
// (ASCII case ignored, compared in constant time), else "插件 `{}` 签名不匹配（HMAC）".
Result<void> check_plugin_signature(std::string_view name, std::string_view version, std::string_view publisher,
                                    std::string_view command_template, const std::optional<std::string>& signature,
                                    bool required, const std::optional<std::filesystem::path>& folder);

// The keys of trusted_keys.json, trimmed, blanks dropped; none when the file is missing or is no
// array of strings (such a file is copied aside, WARN). Never fails.
std::vector<std::string> stored_trusted_keys();

// The entries of ZELT_PLUGIN_TRUSTED_KEYS (comma-separated, trimmed, blanks dropped, duplicates
// kept), then the stored keys not already listed (ASCII case ignored). Never fails.
std::vector<std::string> effective_trusted_keys();

// The 32 bytes of a key text (64 hex digits of either case, blanks around ignored). Errors: "hex:
// {}" (odd length or a non-hex character), "期望 32 字节，实际 {}".
Result<std::string> parse_trusted_key(std::string_view text);

// Adds the trimmed key unless it is stored already (ASCII case ignored) and rewrites the file.
// Errors: parse_trusted_key's (nothing written), the lock's or the write's.
Result<void> add_trusted_key(std::string_view text);

// Drops every stored key equal to the trimmed text (ASCII case ignored; not parsed) and rewrites
// the file. Errors: the lock's or the write's.
Result<void> remove_trusted_key(std::string_view text);

// Writes `keys` as the whole file (a JSON array, two blanks a level) atomically, creating the
// folder. The caller holds the file's sibling lock when it read the keys first.
Result<void> save_trusted_keys(const std::vector<std::string>& keys);

}  // namespace zelt::mcp
