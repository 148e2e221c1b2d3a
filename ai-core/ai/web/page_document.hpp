// A fetched HTML page reduced to what the model reads: its title, its meta description and the
// content blocks that survive the boilerplate filter, the optional relevance filter against the
// caller's query and the size budget, rendered as light Markdown; and the page's outgoing links.
// Pure functions of the page text: no network, no state; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::web {

struct PageDocument {
  std::string text;
  std::optional<std::string> title;
  std::optional<std::string> description;
};

// One content block of the scan, in document order.
struct PageBlock {
  std::string text;
  // " class" then " id" of the block element, each lower-cased; empty without either attribute.
  std::string signature;
  // Non-white-space characters of the text that stood inside `a` elements.
  std::size_t link_chars = 0;
  // 1 to 6 for blocks opened by h1 to h6, else 0.
  int heading_level = 0;
};

struct PageLink {
  std::string href;
  std::string text;
  bool operator==(const PageLink&) const = default;
};

// The readable content of `html`. `query` is the trimmed search intent of the fetch, absent when
// empty. Content that renders shorter than 200 characters falls back to html_to_text of the whole
// page; title and description are given either way.
PageDocument extract_page_document(std::string_view html, std::optional<std::string_view> query);

// The page's links as written (not made absolute), at most 64: fragments, javascript:, mailto:
// and tel: targets and repeated targets left out.
std::vector<PageLink> extract_page_links(std::string_view html);

// Whether a (normalised) block is navigation, advertising or other boilerplate: by a word of its
// signature, by being tiny, or by being mostly link text while short.
bool is_boilerplate_block(const PageBlock& block);

// The relevance threshold for blocks with these scores: 0.7 × the median (the upper middle value
// for an even count), raised to 0.12 when it is 0.12 or less. `scores` must not be empty.
double relevance_threshold(std::vector<double> scores);

}  // namespace zelt::web
