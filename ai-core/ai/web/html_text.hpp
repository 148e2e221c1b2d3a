// Readable text out of HTML without building a document tree: the whole-page converter, the
// inline normaliser for titles, descriptions and link targets, and the attribute reader of one
// start tag. They accept malformed markup and never fail; pure, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::web {

// Plain text of an HTML document or fragment in one forward pass: tags dropped, script and style
// bodies skipped, a line feed for the end of a heading, paragraph, division, article, section,
// row or list item and for a line break, the entities &amp; &lt; &gt; &quot; &#39; &#x27; and
// &nbsp; decoded (exactly, case-sensitive), and every run of Unicode white space written as one
// space. Neither trimmed nor cut.
std::string html_to_text(std::string_view html);

// `text` with the same entities decoded (&nbsp; counted as white space) and every run of white
// space folded into one space; leading white space dropped, one trailing space kept.
std::string normalize_inline_text(std::string_view text);

// The raw value (entities not decoded, not trimmed) of the attribute `name` (ASCII, any case) in
// the text of one start tag, or nothing. A name counts only at the start or after white space,
// a quote or "<"; a quoted value without its closing quote gives nothing.
std::optional<std::string> html_attribute_value(std::string_view tag, std::string_view name);

// Whether `text` at `at` starts with `prefix` (ASCII letters of `text` compared in lower case;
// `prefix` is lower case).
bool starts_with_ascii_nocase(std::string_view text, std::size_t at, std::string_view prefix);

}  // namespace zelt::web
