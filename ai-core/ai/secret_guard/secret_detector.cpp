#include "ai/secret_guard/secret_detector.hpp"

#include <array>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/secret_guard/binary_text.hpp"
#include "ai/secret_guard/secret_filters.hpp"
#include "ai/secret_guard/secret_reference.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/unicode_text.hpp"
#include "base/utf8.hpp"
#include "base/text_case.hpp"

namespace zelt::secret_guard {
namespace {

constexpr std::array<std::string_view, 10> kConnectionSchemes = {
    "postgresql://", "postgres://", "mysql://", "mariadb://", "mongodb://",
    "mongodb+srv://", "redis://",  "rediss://", "amqp://", "amqps://"};

struct TokenPrefix {
  std::string_view prefix;
  std::size_t min_length;
};
constexpr std::array<TokenPrefix, 11> kTokenPrefixes = {{{"github_pat_", 20},
                                                         {"sk-", 16},
                                                         {"AKIA", 20},
                                                         {"ASIA", 20},
                                                         {"ghp_", 20},
                                                         {"glpat-", 12},
                                                         {"xoxb-", 12},
                                                         {"xoxp-", 12},
                                                         {"xoxa-", 12},
                                                         {"xoxr-", 12},
                                                         {"xoxs-", 12}}};

constexpr std::array<std::string_view, 6> kPasswordHashPrefixes = {"$2a$", "$2b$", "$2y$",
                                                                   "$argon2", "{SHA}", "{SSHA}"};

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Length of the run of token characters starting at `at`.
std::size_t token_run(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_token_char(text[end])) ++end;
  return end - at;
}

// The first byte at or after `at` that is Unicode white space or one of `stops`.
std::size_t find_stop(std::string_view text, std::size_t at, std::string_view stops) {
  while (at < text.size()) {
    if (stops.find(text[at]) != std::string_view::npos) return at;
    const base::Utf8Step step = base::decode_utf8_at(text, at);
    const std::size_t n = step.length;
    const char32_t cp = step.code_point;
    if (base::is_unicode_space(cp)) return at;
    at += n;
  }
  return text.size();
}

// Registers a detected value; gives the id its reference names, or an empty text when the value
// is not a secret at all. A value that is not vaulted because the thread's scope forbids it (a log
// line) or because it is a configured secret is still masked, under the id its value would have:
// left in the text it would reach the log or the model in the clear.
std::string mask_id(std::string_view value, std::string_view kind, std::string_view note) {
  std::string id = register_detected_secret(value, kind, note);
  if (id.empty() && !is_dummy_secret_value(value)) id = vault_entry_id(value);
  return id;
}

// The replacement rule: a value that received an id is replaced by its reference and scanning
// goes on from the reference's start; otherwise the text stays and scanning goes on after it.
std::size_t register_and_replace(std::string& text, std::size_t start, std::size_t end, std::string_view kind,
                                 std::string_view where) {
  const std::string id = mask_id(std::string_view(text).substr(start, end - start), kind, detection_note(where));
  if (id.empty()) return end;
  text.replace(start, end - start, make_secret_reference(id));
  return start;
}

void scan_private_keys(std::string& text, std::uint64_t min_len) {
  std::size_t at = 0;
  while (true) {
    const auto begin = text.find("-----BEGIN ", at);
    if (begin == std::string::npos) return;
    if (text.find("PRIVATE KEY", begin) == std::string::npos) {
      at = begin + 11;
      continue;
    }
    const auto end_marker = text.find("-----END ", begin + 11);
    if (end_marker == std::string::npos) return;
    const auto close = text.find("-----", end_marker + 9);
    if (close == std::string::npos) return;
    const auto block_end = close + 5;
    if (block_end - begin >= min_len) {
      at = register_and_replace(text, begin, block_end, "private_key", "PEM 私钥块");
    } else {
      at = block_end;
    }
  }
}

// The first place at or after `at` where `scheme` (a name and "://") begins, as
// lower.find(scheme, at) gives it; found from the "://" marks, which are few in any text, instead
// of trying every letter that begins the name.
std::size_t find_scheme(std::string_view lower, std::string_view scheme, std::size_t at) {
  const std::string_view name = scheme.substr(0, scheme.size() - 3);
  for (auto mark = lower.find("://", at + name.size()); mark != std::string_view::npos; mark = lower.find("://", mark + 1))
    if (lower.substr(mark - name.size(), name.size()) == name) return mark - name.size();
  return std::string_view::npos;
}

// `lower` is the ASCII lower-case form of `text` on entry and is kept so.
void scan_connection_strings(std::string& text, std::string& lower, std::uint64_t min_len) {
  if (lower.find("://") == std::string::npos) return;  // no scheme of the table can match
  for (const auto scheme : kConnectionSchemes) {
    std::size_t at = 0;
    while (true) {
      const auto start = find_scheme(lower, scheme, at);
      if (start == std::string::npos) break;
      const auto rest_start = start + scheme.size();
      const auto rest_end = find_stop(text, rest_start, "\"'<>");
      const std::string_view rest = std::string_view(text).substr(rest_start, rest_end - rest_start);
      const auto at_sign = rest.find('@');
      const bool credentials = at_sign != std::string_view::npos &&
                               rest.substr(0, at_sign).find(':') != std::string_view::npos;
      const std::string candidate = std::string(scheme) + std::string(rest);
      if (credentials && candidate.size() >= min_len && !is_placeholder_value(candidate)) {
        const std::string id = mask_id(candidate, "connection", detection_note(fmt::format("{} 连接串", scheme)));
        if (!id.empty()) {
          text.replace(start, rest_end - start, make_secret_reference(id));
          lower = base::ascii_lower(text);
          at = start;
          continue;
        }
      }
      at = rest_end;
    }
  }
}

// Whether the token's payload says it expires within a day (or has expired).
bool expires_soon(std::string_view token, base::WallTime now) {
  const auto first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return false;
  const auto second_dot = token.find('.', first_dot + 1);
  const auto payload = token.substr(first_dot + 1, second_dot == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : second_dot - first_dot - 1);
  auto decoded = base64url_decode_unpadded(payload);
  if (!decoded) return false;
  const auto json = nlohmann::json::parse(*decoded, nullptr, false);
  if (!json.is_object()) return false;
  const auto exp = json.find("exp");
  if (exp == json.end() || !exp->is_number_integer()) return false;
  if (exp->is_number_unsigned() && exp->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
  const std::int64_t expiry = exp->get<std::int64_t>();
  const auto since = now.time_since_epoch();
  __int128 remaining = expiry;
  if (since.count() >= 0) remaining -= std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return remaining < 86400;
}

// Whether a token was replaced.
bool scan_json_web_tokens(std::string& text, std::uint64_t min_len, base::WallTime now) {
  std::size_t at = 0;
  bool replaced = false;
  while (true) {
    const auto start = text.find("eyJ", at);
    if (start == std::string::npos) return replaced;
    const std::size_t body = token_run(text, start + 3);
    const auto end = start + 3 + body;
    const std::string_view token = std::string_view(text).substr(start, end - start);
    const auto dots = std::count(token.begin(), token.end(), '.');
    if (body < 17 || dots < 2 || expires_soon(token, now) || token.size() < min_len) {
      at = end;
      continue;
    }
    at = register_and_replace(text, start, end, "jwt", "JWT 结构（eyJ…）");
    replaced = replaced || at == start;
  }
}

bool is_header_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// `lower` as for scan_connection_strings.
void scan_authorization(std::string& text, std::string& lower, std::uint64_t min_len) {
  constexpr std::string_view kWord = "authorization";
  std::size_t at = 0;
  while (true) {
    const auto found = lower.find(kWord, at);
    if (found == std::string::npos) return;
    std::size_t p = found + kWord.size();
    while (p < text.size() && is_header_space(text[p])) ++p;
    if (p >= text.size() || text[p] != ':') {
      at = found + kWord.size();
      continue;
    }
    ++p;
    while (p < text.size() && is_header_space(text[p])) ++p;
    const std::string_view after = std::string_view(lower).substr(p);
    if (after.starts_with("bearer")) {
      p += 6;
    } else if (after.starts_with("basic")) {
      // The word and the character after it; at the end of the text there is no credential.
      p += 5;
      if (p < text.size()) {
        p += base::decode_utf8_at(text, p).length;
      }
    }
    while (p < text.size() && is_header_space(text[p])) ++p;
    const auto end = find_stop(text, p, "\",'");
    const std::string_view credential = std::string_view(text).substr(p, end - p);
    if (credential.size() >= min_len && !is_example_value(credential)) {
      at = register_and_replace(text, p, end, "token", "Authorization 请求头");
      if (at == p) lower = base::ascii_lower(text);
    } else {
      at = std::max(end, found + kWord.size());
    }
  }
}

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view strip_trailing_punctuation(std::string_view value) {
  constexpr std::array<std::string_view, 5> kTrailing = {",", "、", "。", "，", "："};
  value = base::trim_unicode_space(value);
  bool stripped = true;
  while (stripped) {
    stripped = false;
    for (const auto p : kTrailing) {
      if (value.ends_with(p)) {
        value.remove_suffix(p.size());
        stripped = true;
      }
    }
  }
  return base::trim_unicode_space_end(value);
}

// One line of the assignment pass: the rebuilt line, or nothing when it stays as it is.
std::optional<std::string> scan_assignment(std::string_view content, std::uint64_t min_len) {
  const std::string_view t = base::trim_unicode_space_start(content);
  if (t.empty() || t.front() == '#') return std::nullopt;
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = base::trim_unicode_space(t.substr(0, eq));
  if (key.empty() || !std::all_of(key.begin(), key.end(), is_key_char) || !is_secret_name(key))
    return std::nullopt;
  const std::string_view raw = base::trim_unicode_space_start(t.substr(eq + 1));
  const bool indented = t.size() != content.size();
  if (indented && std::none_of(key.begin(), key.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
      !raw.empty() && std::all_of(raw.begin(), raw.end(), is_word_char))
    return std::nullopt;  // one variable assigned to another inside code

  std::string value;
  std::string written;
  if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
    const char quote = raw.front();
    const auto close = raw.find(quote, 1);
    if (close != std::string_view::npos) {
      const std::string_view after = base::trim_unicode_space(raw.substr(close + 1));
      if (!after.empty() && after.front() != '#') return std::nullopt;
      value = std::string(raw.substr(1, close - 1));
    } else {
      value = std::string(raw.substr(1));
    }
    written = std::string(1, quote) + value + std::string(1, quote);
  } else {
    const auto stop = raw.find_first_of("]}#&);`|");
    value = std::string(strip_trailing_punctuation(raw.substr(0, stop)));
    written = value;
  }
  std::string_view stripped = value;
  while (!stripped.empty() && (stripped.front() == '"' || stripped.front() == '\'')) stripped.remove_prefix(1);
  while (!stripped.empty() && (stripped.back() == '"' || stripped.back() == '\'')) stripped.remove_suffix(1);
  stripped = base::trim_unicode_space(stripped);

  for (const auto prefix : kPasswordHashPrefixes)
    if (stripped.starts_with(prefix)) return std::nullopt;
  if (stripped.size() < min_len || is_non_secret_shell_value(written)) return std::nullopt;

  const std::string id = mask_id(stripped, "env_value", detection_note(fmt::format("{}= 赋值", key)));
  if (id.empty()) return std::nullopt;
  const std::string_view leading = content.substr(0, content.size() - t.size());
  return fmt::format("{}{}={}", leading, key, make_secret_reference(id));
}

void scan_assignments(std::string& text, std::uint64_t min_len) {
  // The rebuilt text starts at the first line that changes; the lines before it are copied then.
  std::string out;
  std::size_t at = 0;
  bool changed = false;
  while (at < text.size()) {
    const auto newline = text.find('\n', at);
    const std::size_t end = newline == std::string::npos ? text.size() : newline;
    const std::string_view content = std::string_view(text).substr(at, end - at);
    // Only a line with "=" can be an assignment.
    auto rebuilt = content.find('=') == std::string_view::npos ? std::nullopt : scan_assignment(content, min_len);
    if (rebuilt && !changed) {
      out.reserve(text.size());
      out.append(text, 0, at);
      changed = true;
    }
    if (changed) {
      if (rebuilt)
        out += *rebuilt;
      else
        out += content;
      if (newline != std::string::npos) out += '\n';
    }
    at = newline == std::string::npos ? text.size() : newline + 1;
  }
  if (changed) text = std::move(out);
}

}  // namespace

std::string scan_secrets_l1(std::string_view input, const SecretGuardConfig& config, base::WallTime now) {
  std::string text(input);
  const std::uint64_t min_len = config.min_mask_len;
  scan_private_keys(text, min_len);
  // One lower-case copy serves the passes that match words in any case; a pass that changes the
  // text makes it again.
  std::string lower = base::ascii_lower(text);
  scan_connection_strings(text, lower, min_len);
  if (scan_json_web_tokens(text, min_len, now)) lower = base::ascii_lower(text);
  scan_authorization(text, lower, min_len);
  scan_assignments(text, min_len);
  return text;
}

std::string scan_secrets_l1(std::string_view text, const SecretGuardConfig& config) {
  return scan_secrets_l1(text, config, std::chrono::system_clock::now());
}

bool contains_token_like_secret(std::string_view text) {
  for (const auto& row : kTokenPrefixes) {
    std::size_t at = 0;
    while (true) {
      const auto found = text.find(row.prefix, at);
      if (found == std::string_view::npos) break;
      const std::size_t body = token_run(text, found + row.prefix.size());
      const std::size_t length = row.prefix.size() + body;
      if (length >= row.min_length && !is_dummy_secret_value(text.substr(found, length))) return true;
      at = found + 1;
    }
  }
  return false;
}

}  // namespace zelt::secret_guard
