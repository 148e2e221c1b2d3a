#include "ai/mcp/plugins/plugin_signature.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/mcp/plugins/hex_key.hpp"
#include "ai/mcp/plugins/plugin_settings.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/file_lock.hpp"
#include "base/hash.hpp"
#include "base/record/record.hpp"
#include "base/record/state_file.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSignatureHexDigits = 128;
constexpr std::size_t kSignatureBytes = 64;

void append_field(std::string& out, std::string_view field) {
  out += field;
  out.push_back('\0');
}

// The signing secret: set, not empty and valid UTF-8, else none.
std::optional<std::string> signing_secret() {
  const char* value = std::getenv("ZELT_PLUGIN_SIGNING_KEY");
  if (value == nullptr || *value == '\0' || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The 64 signature bytes of an Ed25519-form text; empty when the text has another shape or its
// digits do not decode to 64 bytes (it is then compared as a keyed digest).
std::string ed25519_signature_bytes(std::string_view text) {
  std::string_view digits;
  if (text.size() == kSignatureHexDigits + 8 && (text.starts_with("ed25519:") || text.starts_with("ED25519:")))
    digits = text.substr(8);
  else if (text.size() == kSignatureHexDigits)
    digits = text;
  else
    return {};
  auto bytes = secret_guard::hex_decode(base::trim_unicode_space(digits));
  if (!bytes || bytes->size() != kSignatureBytes) return {};
  return std::string(bytes->data(), bytes->size());
}

// Equal length and equal bytes with ASCII letters folded, in time that depends on the length only.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto fold = [](unsigned char c) -> unsigned char { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; };
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= fold(static_cast<unsigned char>(a[i])) ^ fold(static_cast<unsigned char>(b[i]));
  return difference == 0;
}

bool listed_ignoring_case(const std::vector<std::string>& keys, std::string_view key) {
  return std::ranges::any_of(keys, [&](const std::string& held) { return base::ascii_iequals(held, key); });
}

// Reads, changes and rewrites the file under its sibling lock.
template <typename Change>
Result<void> edit_trusted_keys(Change&& change) {
  const fs::path file = trusted_keys_file();
  auto lock = base::FileLock::try_lock_sibling(file);
  if (!lock) return std::unexpected(std::move(lock.error()));
  if (!*lock) return std::unexpected(Error::format("{} 正被另一操作修改，请稍后重试", file.string()));
  std::vector<std::string> keys = stored_trusted_keys();
  change(keys);
  return save_trusted_keys(keys);
}

}  // namespace

std::string signature_digest_v1(std::string_view name, std::string_view command_template) {
  std::string message;
  append_field(message, name);
  message += command_template;
  return base::sha256_digest(message);
}

std::string signature_digest_v2(std::string_view name, std::string_view version, std::string_view publisher,
                                std::string_view command_template, std::string_view package_digest) {
  std::string message;
  append_field(message, "v2");
  append_field(message, name);
  append_field(message, version);
  append_field(message, publisher);
  append_field(message, command_template);
  message += package_digest;
  return base::sha256_digest(message);
}

std::string keyed_plugin_digest(std::string_view secret, std::string_view name, std::string_view command_template) {
  std::string message;
  append_field(message, secret);
  append_field(message, name);
  message += command_template;
  return base::sha256_hex_full(message);
}

Result<std::string> plugin_package_digest(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(Error(ec.message()));
  std::vector<std::pair<std::string, std::string>> lines;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(Error(ec.message()));
    std::error_code kind_error;
    if (!fs::is_regular_file(it->symlink_status(kind_error)) || kind_error) continue;
    const std::string name = it->path().filename().string();
    if (!base::is_valid_utf8(name) || name.starts_with('.')) continue;
    auto bytes = base::read_file_bytes(it->path());
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (!*bytes) return std::unexpected(Error(std::system_category().message(ENOENT)));
    std::string line = name;
    line.push_back('\0');
    line += base::sha256_hex_full(**bytes);
    line.push_back('\n');
    lines.emplace_back(name, std::move(line));
  }
  if (ec) return std::unexpected(Error(ec.message()));
  std::ranges::sort(lines, {}, &std::pair<std::string, std::string>::first);
  std::string all;
  for (const auto& line : lines) all += line.second;
  return base::sha256_digest(all);
}

Result<void> verify_with_trusted_keys(std::string_view signature, std::string_view digest, std::string_view name) {
  const std::vector<std::string> keys = effective_trusted_keys();
  if (keys.empty()) return fail("无信任公钥：设置 ZELT_PLUGIN_TRUSTED_KEYS 或 plugins/trusted_keys.json");
  for (const auto& text : keys) {
    auto key = parse_trusted_key(text);
    if (!key) continue;
    auto verified = base::ed25519_verify(*key, signature, digest);
    if (verified && *verified) return {};
  }
  return std::unexpected(Error::format("插件 `{}` Ed25519 签名校验失败", name));
}

Result<void> check_plugin_signature(std::string_view name, std::string_view version, std::string_view publisher,
                                    std::string_view command_template, const std::optional<std::string>& signature,
                                    bool required, const std::optional<fs::path>& folder) {
  const std::string_view text = signature ? base::trim_unicode_space(*signature) : std::string_view();
  if (text.empty()) {
    if (required)
      return std::unexpected(Error::format("插件 `{}` 缺少 signature（Ed25519: ed25519:<hex> 或 HMAC digest）", name));
    return {};
  }
  if (const std::string bytes = ed25519_signature_bytes(text); !bytes.empty()) {
    // Version 2 first: it also covers the folder's files. Its failure only falls back.
    if (folder) {
      if (const auto package = plugin_package_digest(*folder)) {
        if (verify_with_trusted_keys(bytes, signature_digest_v2(name, version, publisher, command_template, *package),
                                     name))
          return {};
      }
    }
    return verify_with_trusted_keys(bytes, signature_digest_v1(name, command_template), name);
  }
  const auto secret = signing_secret();
  if (secret && equal_ignoring_ascii_case(text, keyed_plugin_digest(*secret, name, command_template))) return {};
  return std::unexpected(Error::format("插件 `{}` 签名不匹配（HMAC）", name));
}

std::vector<std::string> stored_trusted_keys() {
  auto read = record::read_state_text<std::vector<std::string>>(
      trusted_keys_file(), [](std::string_view text) { return record::from_text<std::vector<std::string>>(text); });
  std::vector<std::string> keys;
  for (const auto& key : read.value)
    if (const std::string_view trimmed = base::trim_unicode_space(key); !trimmed.empty()) keys.emplace_back(trimmed);
  return keys;
}

std::vector<std::string> effective_trusted_keys() {
  std::vector<std::string> keys;
  if (const char* listed = std::getenv("ZELT_PLUGIN_TRUSTED_KEYS"); listed && base::is_valid_utf8(listed)) {
    std::string_view rest(listed);
    while (true) {
      const auto comma = rest.find(',');
      if (const std::string_view key = base::trim_unicode_space(rest.substr(0, comma)); !key.empty())
        keys.emplace_back(key);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (auto& key : stored_trusted_keys())
    if (!listed_ignoring_case(keys, key)) keys.push_back(std::move(key));
  return keys;
}

Result<std::string> parse_trusted_key(std::string_view text) {
  const auto key = decode_hex_key_32(base::trim_unicode_space(text));
  if (!key) return std::unexpected(Error(key.error()));
  return std::string(reinterpret_cast<const char*>(key->data()), key->size());
}

Result<void> add_trusted_key(std::string_view text) {
  const std::string key(base::trim_unicode_space(text));
  if (auto parsed = parse_trusted_key(key); !parsed) return std::unexpected(std::move(parsed.error()));
  return edit_trusted_keys([&](std::vector<std::string>& keys) {
    if (!listed_ignoring_case(keys, key)) keys.push_back(key);
  });
}

Result<void> remove_trusted_key(std::string_view text) {
  const std::string_view key = base::trim_unicode_space(text);
  return edit_trusted_keys([&](std::vector<std::string>& keys) {
    std::erase_if(keys, [&](const std::string& held) { return base::ascii_iequals(held, key); });
  });
}

Result<void> save_trusted_keys(const std::vector<std::string>& keys) {
  // atomic_write_str creates the missing folders.
  return base::atomic_write_str(trusted_keys_file(), record::to_text_pretty(keys));
}

}  // namespace zelt::mcp
