#include "ai/secret_guard/secret_filters.hpp"

#include <array>
#include <string>
#include <vector>

#include "ai/secret_guard/unicode_text.hpp"
#include "base/utf8.hpp"
#include "base/text_case.hpp"

namespace zelt::secret_guard {
namespace {

constexpr std::array<std::string_view, 23> kDummyWords = {
    "your-token", "your_token", "yourtoken", "your-password", "your_password", "yourpassword",
    "your-key",   "your_key",   "yourkey",   "your-secret",   "your_secret",   "changeme",
    "change-me",  "change_me",  "placeholder", "redacted",    "dummy",         "todo",
    "fixme",      "xxxxx",      "占位",       "你的",          "示例"};

constexpr std::array<std::string_view, 6> kExampleWords = {
    "your-token", "your_token", "changeme", "placeholder", "redacted", "example"};

constexpr std::array<std::string_view, 14> kSecretWords = {
    "PWD",     "KEY",    "PASS",   "AUTH",    "TOKEN",    "CREDS",      "PASSWD",
    "SECRET",  "APIKEY", "BEARER", "PRIVATE", "PASSWORD", "CREDENTIAL", "CREDENTIALS"};

constexpr std::array<std::string_view, 17> kBareWords = {
    "no",    "on",     "nil",    "yes",    "off",      "true",       "null",        "none", "false",
    "undefined", "value", "token", "secret", "passwd", "password", "credential", "credentials"};

constexpr std::array<std::string_view, 11> kDummyParts = {
    "your", "todo", "xxxx", "dummy", "fixme", "changeme", "redacted", "placeholder", "占位", "你的", "示例"};

constexpr std::array<std::string_view, 6> kSampleParts = {"test", "demo", "fake", "sample", "example", "fixture"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& needles) {
  for (const auto n : needles)
    if (text.find(n) != std::string_view::npos) return true;
  return false;
}

template <std::size_t N>
bool equals_any(std::string_view text, const std::array<std::string_view, N>& words) {
  for (const auto w : words)
    if (text == w) return true;
  return false;
}

std::string_view strip_chars(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

constexpr std::string_view kQuotes = "\"'`";

// Splits at white space and at the bytes of `separators`; empty words are dropped.
std::vector<std::string_view> split_words(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const base::Utf8Step step = base::decode_utf8_at(text, i);
    const std::size_t n = step.length;
    const char32_t cp = step.code_point;
    const bool cut = (n == 1 && static_cast<unsigned char>(text[i]) < 0x80 &&
                      separators.find(text[i]) != std::string_view::npos) ||
                     (base::is_unicode_space(cp));
    if (cut) {
      if (i > start) words.push_back(text.substr(start, i - start));
      start = i + n;
    }
    i += n;
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

// Steps 1 to 5 of the shell filter: true for an evident non-secret. `quoted` tells whether the
// trimmed text began with a quote, for the last rule.
bool shell_filter_head(std::string_view text, std::string_view& q, bool& quoted) {
  const std::string_view t = base::trim_unicode_space(text);
  if (t.empty() || t.find('`') != std::string_view::npos) return true;
  if (t.front() == '<' && t.size() > 2 && t.back() == '>') return true;
  q = strip_chars(t, kQuotes);
  if (q.empty()) return true;
  if (is_placeholder_value(text)) return true;
  const std::string lower = base::ascii_lower(q);
  if (contains_any(lower, kDummyWords)) return true;
  if (q.find_first_of("()[]") != std::string_view::npos) return true;
  quoted = t.front() == '"' || t.front() == '\'';
  return false;
}

}  // namespace

bool is_placeholder_value(std::string_view text) {
  const std::string_view t = base::trim_unicode_space(text);
  if (!t.empty() && t.front() == '<') {
    const auto close = t.find('>');
    if (close != std::string_view::npos && base::count_code_points(t.substr(0, close)) >= 2) return true;
  }
  const std::string_view u = strip_chars(t, kQuotes);
  if (u.starts_with('$')) return true;
  if (u.starts_with('%') && u.size() >= 3 && u.ends_with('%')) return true;
  for (const auto marker : {"${", "{{", "#{", "@{", "$("})
    if (u.find(marker) != std::string_view::npos) return true;
  return false;
}

bool is_example_value(std::string_view text) {
  if (text.find('`') != std::string_view::npos) return true;
  if (is_placeholder_value(text)) return true;
  const std::string lower = base::ascii_lower(strip_chars(base::trim_unicode_space(text), "`"));
  return contains_any(lower, kExampleWords);
}

bool is_non_secret_shell_value(std::string_view text) {
  std::string_view q;
  bool quoted = false;
  if (shell_filter_head(text, q, quoted)) return true;
  if (quoted) return false;
  return q.find('.') != std::string_view::npos;
}

bool is_evident_non_secret_value(std::string_view text) {
  std::string_view q;
  bool quoted = false;
  return shell_filter_head(text, q, quoted);
}

bool is_secret_literal_candidate(std::string_view text) {
  const std::size_t n = base::count_code_points(text);
  if (n < 5 || n > 256) return false;
  if (text.find_first_of("${") != std::string_view::npos) return false;
  return !is_non_secret_shell_value(text);
}

bool is_secret_name(std::string_view name) {
  const std::string upper = ascii_upper(name);
  for (const auto word : split_words(upper, "_-."))
    if (equals_any(word, kSecretWords)) return true;
  return false;
}

std::string_view extract_shell_value(std::string_view text) {
  const std::string_view t = base::trim_unicode_space(text);
  std::string_view value;
  if (!t.empty() && (t.front() == '"' || t.front() == '\'')) {
    const std::string_view rest = t.substr(1);
    value = rest.substr(0, rest.find_first_of("\"'"));
  } else {
    value = t.substr(0, t.find_first_of("]}\"#&')`;|"));
  }
  while (!value.empty() && value.back() == '\\') value.remove_suffix(1);
  return base::trim_unicode_space(value);
}

bool is_dummy_secret_value(std::string_view value) {
  const std::string_view t = base::trim_unicode_space(value);
  if (t.empty() || is_placeholder_value(t)) return true;
  const std::string lower = base::ascii_lower(t);
  if (equals_any(std::string_view(lower), kBareWords)) return true;
  {
    char32_t previous = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < t.size();) {
      const base::Utf8Step step = base::decode_utf8_at(t, i);
      const std::size_t n = step.length;
      const char32_t cp = step.code_point;
      run = (run > 0 && cp == previous) ? run + 1 : 1;
      if (run >= 8) return true;
      previous = cp;
      i += n;
    }
  }
  const bool address = t.find("://") != std::string_view::npos;
  for (const auto word : split_words(lower, "\"&'(),-./:;<=>?@[\\]_`{|}")) {
    if (equals_any(word, kDummyParts)) return true;
    if (!address && equals_any(word, kSampleParts)) return true;
  }
  return false;
}

}  // namespace zelt::secret_guard
