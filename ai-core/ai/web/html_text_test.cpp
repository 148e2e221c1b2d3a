#include "ai/web/html_text.hpp"

#include <gtest/gtest.h>

namespace zelt::web {
namespace {

TEST(HtmlToText, DecodesTheEntityTableExactlyAndDropsTags) {
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"&amp;&lt;b&gt;", "&<b>"},
      {"&AMP;&LT;b&GT;", "&AMP;&LT;b&GT;"},  // entities are case-sensitive
      {"it&#x27;s &#39;q&#39; &quot;d&quot;", "it's 'q' \"d\""},
      {"a &copy; b &amp", "a &copy; b &amp"},  // unknown or incomplete entities stay
      {"<p>Hello</p>\n<p>World</p>", "Hello\n World\n"},
      {"<script>if (a < b) x();</script>Hi", "Hi"},
      {"<STYLE>p { color: red }</STYLE>after", "after"},
      {"one<br/>two", "one\ntwo"},
      {"<h2>T</h2><h7>x</h7>", "T\nx"},
      {"<ul><li>a</li><li>b</li></ul>", "a\nb\n"},
      {"<pre>code</pre>", "code\n"},  // a closing pre also counts as "</p"
      {"a&nbsp; b", "a  b"},
      {"  lead", " lead"},
      {"tail <b", "tail "},
      {"中<b>文</b>\u3000\u3000字", "中文 字"},
      {"x\u00a0\u00a0y", "x y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(html_to_text(c.html), c.text);
  }
}

TEST(NormalizeInlineText, FoldsWhiteSpaceAndCountsNbspAsSpace) {
  const struct {
    const char* text;
    const char* normalized;
  } cases[] = {
      {"a&nbsp; b", "a b"},
      {"  Title   text  ", "Title text "},
      {"&amp;&lt;b&gt; &#x27;x&#39;", "&<b> 'x'"},
      {"\u3000全角\u2003空格\n", "全角 空格 "},
      {"&nbsp;&nbsp;x", "x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalize_inline_text(c.text), c.normalized);
  }
}

TEST(HtmlAttributeValue, ReadsOneAttributeOfAStartTag) {
  const struct {
    const char* tag;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"<a data-href=x href='y z'>", "href", "y z"},
      {"<a HREF=\"/p?q=1&amp;r\">", "href", "/p?q=1&amp;r"},
      {"<a href=/plain title=t>", "href", "/plain"},
      {"<a href=/end>", "href", "/end"},
      {"<a href=\"open", "href", std::nullopt},
      {"<a href title=\"x\">", "href", std::nullopt},
      {"<a href= >", "href", ""},
      {"<div class=\"main-col\" id='Content'>", "id", "Content"},
      {"<a\u3000href=u>", "href", "u"},
      {"<a title=x>", "href", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(html_attribute_value(c.tag, c.name), c.value);
  }
}

}  // namespace
}  // namespace zelt::web
