#include "ai/session/message_receipt.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "ai/ingress/compound_request.hpp"
#include "ai/ingress/intent_words.hpp"
#include "ai/ingress/user_intent.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/turn_intent.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::array<std::uint8_t, 9> kHandlingKinds{1, 2, 2, 0, 0, 0, 1, 2, 1};

// Matched exactly against lower-cased words and pairs.
constexpr std::array<std::string_view, 101> kStopWords{
    "的",    "是",      "在",    "了",     "和",   "与",    "或",   "不",      "这",     "那",     "我",    "你",
    "他",    "她",      "它",    "们",     "要",   "会",    "能",   "可以",    "应该",   "也",     "都",    "就",
    "还",    "有",      "个",    "把",     "被",   "对",    "从",   "到",      "上",     "下",     "中",    "用",
    "去",    "来",      "着",    "过",     "为",   "以",    "而",   "但",      "the",    "a",      "an",    "is",
    "are",   "was",     "were",  "be",     "been", "being", "have", "has",     "had",    "do",     "does",  "did",
    "will",  "would",   "could", "should", "may",  "might", "can",  "shall",   "to",     "of",     "in",    "for",
    "on",    "with",    "at",    "by",     "from", "as",    "into", "through", "during", "before", "after", "above",
    "below", "between", "and",   "but",    "or",   "not",   "no",   "so",      "if",     "then",   "than",  "that",
    "this",  "these",   "those", "it",     "its"};

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

// The characters of `word` one by one (it is valid UTF-8: the tokenizer cut it from the text).
std::vector<std::string> characters_of(std::string_view word) {
  std::vector<std::string> out;
  base::for_each_code_point(word, [&](char32_t c) {
    std::string one;
    base::append_utf8(one, c);
    out.push_back(std::move(one));
  });
  return out;
}

}  // namespace

std::uint8_t receipt_handling_kind(std::uint8_t intent_code) {
  return kHandlingKinds[std::min<std::size_t>(intent_code, kHandlingKinds.size() - 1)];
}

std::vector<std::string> extract_request_keywords(std::string_view text) {
  std::vector<std::string> keywords;
  for (std::string& word : ingress::intent_words(text))
    if (!is_stop_word(word)) keywords.push_back(std::move(word));
  // Path components: "src/main.rs" also gives "src", "main" and "rs".
  const std::size_t words = keywords.size();
  for (std::size_t i = 0; i < words; ++i) {
    const std::string word = keywords[i];
    if (word.find_first_of("/.") == std::string::npos) continue;
    std::size_t start = 0;
    while (start <= word.size()) {
      const std::size_t end = std::min(word.find_first_of("/.", start), word.size());
      if (end - start >= 2) keywords.push_back(word.substr(start, end - start));
      start = end + 1;
    }
  }
  // Bigrams of runs of Chinese and the like, which have no separators to cut them into words.
  const std::size_t so_far = keywords.size();
  for (std::size_t i = 0; i < so_far; ++i) {
    if (!ingress::is_letters_beyond_ascii(keywords[i])) continue;
    const std::vector<std::string> chars = characters_of(keywords[i]);
    if (chars.size() < 3) continue;
    for (std::size_t k = 0; k + 1 < chars.size(); ++k) {
      std::string pair = chars[k] + chars[k + 1];
      if (!is_stop_word(pair)) keywords.push_back(std::move(pair));
    }
  }
  std::sort(keywords.begin(), keywords.end());
  keywords.erase(std::unique(keywords.begin(), keywords.end()), keywords.end());
  return keywords;
}

bool has_current_request(const CurrentRequest& request) { return !request.text.empty() || request.pending.has_value(); }

void set_request_description(CurrentRequest& request, std::string_view text) {
  request.text = std::string(text);
  request.terms = extract_request_keywords(text);
}

std::string handle_request_segment(CurrentRequest& request, std::string_view segment, std::uint8_t kind) {
  std::string receipt;
  if (kind == 1) {
    set_request_description(request, fmt::format("用户请求: {}", segment));
    receipt = "新请求";
  } else if (kind == 2) {
    std::vector<std::string> terms = extract_request_keywords(segment);
    terms.insert(terms.end(), request.terms.begin(), request.terms.end());
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    request.terms = std::move(terms);
    receipt = "并入当前请求";
  } else {
    receipt = "当前请求不变";
  }
  log::info("ai.queue",
            fmt::format("收到消息 · 判据={}：segment=\"{}\" 任务描述=\"{}\"", receipt, segment, request.text));
  return receipt;
}

std::string SessionServices::handle_message_segment(Session& session, std::string_view segment, std::uint8_t kind) {
  return handle_request_segment(session.current_request, segment, kind);
}

void decide_message_receipt(Session& session, std::string_view message) {
  if (!has_current_request(session.current_request)) {
    log::info("ai.queue", fmt::format("收到消息 · 判据=空闲（直接处理）：current=false 任务描述=\"{}\"",
                                      session.current_request.text));
    set_request_description(session.current_request, fmt::format("用户请求: {}", message));
    return;
  }
  auto& services = services_of(session);
  const ingress::IntentContext context = intent_context(session);
  const std::vector<std::string> segments = ingress::split_message_segments(message);
  if (segments.size() > 1) {
    for (const std::string& segment : segments) {
      const auto intent = ingress::classify_intent_with_confidence(segment, context).primary_intent;
      (void)services.handle_message_segment(session, segment, receipt_handling_kind(static_cast<std::uint8_t>(intent)));
    }
    return;
  }
  const auto intent = classify_turn_intent_with_board(session, message);
  (void)services.handle_message_segment(session, message, receipt_handling_kind(static_cast<std::uint8_t>(intent)));
}

}  // namespace zelt::session
