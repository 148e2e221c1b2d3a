#include "ai/web/page_document.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "ai/web/html_text.hpp"
#include "ai/web/text_grams.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::web {

namespace {

constexpr std::size_t kTitleLimit = 200;
constexpr std::size_t kDescriptionLimit = 500;
constexpr std::size_t kBudget = 12000;
constexpr std::size_t kMinimumContent = 200;
constexpr std::size_t kLinkLimit = 64;

constexpr std::array<std::string_view, 22> kBoilerplateWords{
    "nav",     "menu",   "footer", "sidebar",  "breadcrumb", "comment", "advert",   "cookie",
    "promo",   "share",  "social", "subscribe", "related",   "skip",    "overlay",  "popup",
    "tooltip", "banner", "login",  "pagination", "search",   "recommend"};

constexpr std::array<std::string_view, 25> kBlockTags{
    "p",     "li",   "td",      "th",     "tr",         "h1",      "h2",         "h3",     "h4",
    "h5",    "h6",   "div",     "pre",    "nav",        "main",    "form",       "table",  "aside",
    "footer", "header", "figure", "section", "article", "blockquote", "figcaption"};

bool is_block_tag(std::string_view name) {
  return !name.empty() && std::find(kBlockTags.begin(), kBlockTags.end(), name) != kBlockTags.end();
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string tag_name_at(std::string_view html, std::size_t at) {
  std::string name;
  while (at < html.size() && is_ascii_alnum(html[at])) {
    const char c = html[at++];
    name.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return name;
}

std::size_t non_space_chars(std::string_view text) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const base::Utf8Step step = base::decode_utf8_at(text, i);
    if (!(step.valid && base::is_unicode_space(step.code_point))) ++n;
    i += step.length;
  }
  return n;
}

std::optional<std::string> find_title(std::string_view html, std::string_view lower) {
  if (html.size() <= 5) return std::nullopt;
  const std::size_t open = lower.find("<title");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t gt = lower.find('>', open);
  if (gt == std::string_view::npos) return std::nullopt;
  const std::size_t close = lower.find("</title", gt + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string title = normalize_inline_text(html.substr(gt + 1, close - gt - 1));
  if (title.empty() || base::count_chars(title) > kTitleLimit) return std::nullopt;
  return title;
}

std::optional<std::string> find_description(std::string_view html, std::string_view lower) {
  constexpr std::string_view kWord = "description";
  std::size_t from = 0;
  while (html.size() >= from && html.size() - from >= kWord.size()) {
    const std::size_t word = lower.find(kWord, from);
    if (word == std::string_view::npos) return std::nullopt;
    const std::size_t gt = lower.find('>', word);
    const std::size_t end = gt == std::string_view::npos ? html.size() : gt + 1;
    if (word >= 5) {
      const std::size_t meta = lower.rfind("<meta", word - 5);
      if (meta != std::string_view::npos) {
        if (auto content = html_attribute_value(html.substr(meta, end - meta), "content")) {
          std::string text = normalize_inline_text(*content);
          if (!text.empty() && base::count_chars(text) <= kDescriptionLimit) return text;
        }
      }
    }
    from = std::max(end, word + 1);
  }
  return std::nullopt;
}

void close_block(std::optional<PageBlock>& open, std::vector<PageBlock>& kept) {
  if (!open) return;
  if (open->heading_level != 0 || non_space_chars(open->text) > 0) kept.push_back(std::move(*open));
  open.reset();
}

std::vector<PageBlock> scan_blocks(std::string_view html) {
  std::vector<PageBlock> blocks;
  std::optional<PageBlock> open;
  std::string skipping;  // the element whose content is skipped, when not empty
  int link_depth = 0;
  const std::size_t n = html.size();
  std::size_t i = 0;
  while (i < n) {
    if (!skipping.empty()) {
      if (html[i] == '<' && i + 1 < n && html[i + 1] == '/' && tag_name_at(html, i + 2) == skipping) {
        const std::size_t gt = html.find('>', i);
        i = gt == std::string_view::npos ? n : gt + 1;
        skipping.clear();
      } else {
        ++i;
      }
      continue;
    }
    if (html[i] != '<') {
      std::size_t end = html.find('<', i);
      if (end == std::string_view::npos) end = n;
      if (open) {
        const std::string_view run = html.substr(i, end - i);
        open->text.append(run);
        if (link_depth > 0) open->link_chars += non_space_chars(run);
      }
      i = end;
      continue;
    }
    const bool closing = i + 1 < n && html[i + 1] == '/';
    const std::string name = tag_name_at(html, i + (closing ? 2 : 1));
    const std::size_t gt = html.find('>', i);
    if (gt == std::string_view::npos) {
      ++i;
      continue;
    }
    if (name == "script" || name == "style" || name == "noscript" || name == "svg") {
      if (!closing) skipping = name;
    } else if (is_block_tag(name)) {
      close_block(open, blocks);
      if (!closing) {
        PageBlock block;
        const std::string_view tag = html.substr(i, gt - i + 1);
        if (auto cls = html_attribute_value(tag, "class"))
          block.signature += " " + base::to_unicode_lower(*cls);
        if (auto id = html_attribute_value(tag, "id"))
          block.signature += " " + base::to_unicode_lower(*id);
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
          block.heading_level = name[1] - '0';
        open = std::move(block);
      }
    } else if (name == "br") {
      if (!closing && open) open->text.push_back('\n');
    } else if (name == "a") {
      link_depth = closing ? std::max(0, link_depth - 1) : link_depth + 1;
    }
    i = gt + 1;
  }
  close_block(open, blocks);
  for (PageBlock& b : blocks) b.text = normalize_inline_text(b.text);
  return blocks;
}

}  // namespace

bool is_boilerplate_block(const PageBlock& block) {
  for (std::string_view word : kBoilerplateWords)
    if (block.signature.find(word) != std::string::npos) return true;
  const std::size_t n = non_space_chars(block.text);
  if (n <= 7 && block.heading_level == 0) return true;
  return n > 0 && n < 300 &&
         static_cast<double>(block.link_chars) / static_cast<double>(n) > 0.6;
}

double relevance_threshold(std::vector<double> scores) {
  std::sort(scores.begin(), scores.end());
  const double threshold = 0.7 * scores[scores.size() / 2];
  return threshold <= 0.12 ? 0.12 : threshold;
}

PageDocument extract_page_document(std::string_view html, std::optional<std::string_view> query) {
  PageDocument document;
  const std::string lower = base::ascii_lower(html);
  document.title = find_title(html, lower);
  document.description = find_description(html, lower);

  std::vector<PageBlock> blocks = scan_blocks(html);
  std::erase_if(blocks, [](const PageBlock& b) { return is_boilerplate_block(b); });
  if (blocks.empty()) {
    document.text = html_to_text(html);
    return document;
  }

  std::vector<std::size_t> counts;
  counts.reserve(blocks.size());
  for (const PageBlock& b : blocks) counts.push_back(non_space_chars(b.text));

  std::vector<bool> keep(blocks.size(), true);
  if (query && blocks.size() >= 5) {
    const TextGramSet wanted = text_gram_set(*query);
    std::vector<double> scores;
    scores.reserve(blocks.size());
    for (const PageBlock& b : blocks) scores.push_back(gram_similarity(text_gram_set(b.text), wanted));
    const double threshold = relevance_threshold(scores);
    for (std::size_t k = 0; k < blocks.size(); ++k)
      keep[k] = scores[k] >= threshold || blocks[k].heading_level != 0 || counts[k] > 400;
  }

  std::size_t total = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k)
    if (keep[k]) total += counts[k];
  if (total > kBudget) {
    std::size_t budget = kBudget;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      if (!keep[k]) continue;
      if (blocks[k].heading_level == 0 && counts[k] > budget) {
        keep[k] = false;
        continue;
      }
      budget -= std::min(budget, counts[k]);
    }
  }

  std::string rendered;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (!keep[k]) continue;
    const std::string_view text = base::trim_unicode_space(blocks[k].text);
    if (text.empty()) continue;
    if (blocks[k].heading_level != 0) {
      rendered.append(static_cast<std::size_t>(std::min(blocks[k].heading_level, 3)), '#');
      rendered.append(" ").append(text).append("\n");
    } else {
      rendered.append(text).append("\n\n");
    }
  }
  const std::string_view trimmed = base::trim_unicode_space(rendered);
  if (base::count_chars(trimmed) >= kMinimumContent)
    document.text = std::string(trimmed);
  else
    document.text = html_to_text(html);
  return document;
}

std::vector<PageLink> extract_page_links(std::string_view html) {
  std::vector<PageLink> links;
  std::unordered_set<std::string> seen;
  const std::string lower = base::ascii_lower(html);
  std::size_t from = 0;
  while (links.size() < kLinkLimit) {
    std::size_t at = lower.find("<a", from);
    while (at != std::string::npos) {
      const std::size_t next = at + 2;
      if (next < lower.size()) {
        const char c = lower[next];
        if (c == '\t' || c == '\n' || c == ' ' || c == '/' || c == '>') break;
      }
      at = lower.find("<a", at + 1);
    }
    if (at == std::string::npos) break;
    const std::size_t gt = lower.find('>', at);
    if (gt == std::string::npos) break;
    std::string href =
        normalize_inline_text(html_attribute_value(html.substr(at, gt - at + 1), "href").value_or(""));
    std::string text;
    const std::size_t close = lower.find("</a", gt + 1);
    if (close != std::string::npos) {
      text = std::string(base::trim_unicode_space(html_to_text(html.substr(gt + 1, close - gt - 1))));
      const std::size_t close_gt = lower.find('>', close);
      from = close_gt == std::string::npos ? lower.size() : close_gt + 1;
    } else {
      from = gt + 1;
    }
    if (href.empty() || href.starts_with("javascript:") || href.starts_with("#") ||
        href.starts_with("mailto:") || href.starts_with("tel:") || seen.contains(href))
      continue;
    seen.insert(href);
    links.push_back(PageLink{std::move(href), std::move(text)});
  }
  return links;
}

}  // namespace zelt::web
