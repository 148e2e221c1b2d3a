#include "memory-store/tokens.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/utf8.hpp"

namespace zelt::memory_store {

namespace {

constexpr std::string_view kSensitiveKeywords[] = {
    "password", "passwd", "pwd",        "密码", "secret", "api_key", "apikey",
    "api-key",  "token",  "credential", "私钥", "密钥",   "access_key", "bearer "};

bool is_word_char(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_cjk_punctuation(char32_t c) { return c >= 0x3000 && c <= 0x303F; }
bool is_ideograph(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

class Tokenizer {
 public:
  explicit Tokenizer(std::vector<std::string>& out) : out_(out) {}

  void feed(char32_t c) {
    if (is_word_char(c)) {
      flush_cjk_run();
      word_ += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if (is_ideograph(c) || is_cjk_punctuation(c)) {
      flush_word();
      if (is_ideograph(c)) {
        run_.push_back(c);
      } else {
        flush_cjk_run();
      }
    } else {
      flush_word();
      flush_cjk_run();
    }
  }
  void finish() {
    flush_word();
    flush_cjk_run();
  }

 private:
  void flush_word() {
    if (word_.size() >= 2) out_.push_back(word_);
    word_.clear();
  }
  void flush_cjk_run() {
    for (const char32_t c : run_) {
      std::string one;
      base::append_utf8(one, c);
      out_.push_back(std::move(one));
    }
    for (std::size_t i = 0; i + 1 < run_.size(); ++i) {
      std::string pair;
      base::append_utf8(pair, run_[i]);
      base::append_utf8(pair, run_[i + 1]);
      out_.push_back(std::move(pair));
    }
    run_.clear();
  }

  std::vector<std::string>& out_;
  std::string word_;
  std::vector<char32_t> run_;
};

}  // namespace

std::vector<std::string> fts_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  Tokenizer tokenizer(tokens);
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Step step = base::decode_utf8_at(text, at);
    tokenizer.feed(step.code_point);
    at += step.length;
  }
  tokenizer.finish();
  return tokens;
}

std::string fts_token_text(std::string_view text) {
  std::string joined;
  for (const std::string& token : fts_tokens(text)) {
    if (!joined.empty()) joined += ' ';
    joined += token;
  }
  return joined;
}

float lexical_score(std::string_view query, std::string_view text) {
  const std::string t = base::to_unicode_lower(text);
  const std::string_view q = base::trim_unicode_space(query);
  if (q.empty() || t.empty()) return 0.0f;
  const std::string ql = base::to_unicode_lower(q);
  float score = (base::count_code_points(ql) >= 2 && t.find(ql) != std::string::npos) ? 0.35f : 0.0f;
  std::unordered_set<std::string> seen;
  for (const std::string& token : fts_tokens(q)) {
    if (base::count_code_points(token) < 2 || !seen.insert(token).second) continue;
    const std::string w = base::to_unicode_lower(token);
    if (t.find(w) == std::string::npos) continue;
    const bool all_non_ascii = std::all_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    score += all_non_ascii ? 0.08f : 0.12f;
  }
  return std::min(score, 0.55f);
}

bool looks_sensitive(std::string_view summary, std::string_view detail) {
  std::string joined(summary);
  joined += ' ';
  joined += detail;
  const std::string lowered = base::to_unicode_lower(joined);
  for (const std::string_view keyword : kSensitiveKeywords) {
    if (lowered.find(keyword) != std::string::npos) return true;
  }
  return false;
}

}  // namespace zelt::memory_store
