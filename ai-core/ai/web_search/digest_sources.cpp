#include "ai/web_search/digest_sources.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace zelt::web_search {

namespace {

std::string cleaned(std::string_view url) {
  while (!url.empty() && std::string_view(".,)];").find(url.back()) != std::string_view::npos) url.remove_suffix(1);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

// The end of a candidate starting at `from`: white space, a quote, "<" or ">", or the end.
std::size_t candidate_end(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'' || c == '<' || c == '>') break;
    const base::Utf8Step step = base::decode_utf8_at(text, i);
    if (step.valid && base::is_unicode_space(step.code_point)) break;
    i += step.length;
  }
  return i;
}

}  // namespace

std::vector<std::string> extract_urls(std::string_view text) {
  std::vector<std::string> urls;
  std::size_t at = 0;
  while (true) {
    const std::size_t http = text.find("http://", at);
    const std::size_t https = text.find("https://", at);
    const std::size_t start = std::min(http, https);
    if (start == std::string_view::npos) break;
    const std::size_t end = candidate_end(text, start);
    std::string url = cleaned(text.substr(start, end - start));
    if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(std::move(url));
    at = end;
  }
  return urls;
}

std::unordered_set<std::string> task_web_search_digest(const std::vector<chat::ChatMessage>& messages) {
  std::unordered_set<std::string> urls;
  for (const chat::ChatMessage& message : messages) {
    if (message.role != "tool") continue;
    const std::string* content = message.content_text();
    if (content == nullptr) continue;
    if (content->find("联网搜索") == std::string::npos && content->find("URL:") == std::string::npos) continue;
    std::string_view rest = *content;
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      std::string_view line = rest.substr(0, lf);
      rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      line = base::trim_unicode_space(line);
      if (!line.starts_with("URL:")) continue;
      const std::vector<std::string_view> words = base::split_unicode_space(line.substr(4));
      if (!words.empty() && words.front().starts_with("http")) urls.insert(cleaned(words.front()));
    }
    for (std::string& url : extract_urls(*content)) urls.insert(std::move(url));
  }
  return urls;
}

}  // namespace zelt::web_search
