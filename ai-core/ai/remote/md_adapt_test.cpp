#include "ai/remote/md_adapt.hpp"

#include <gtest/gtest.h>

namespace zelt::remote {
namespace {

// One row per input: the expected HTML rendering and the expected plain-text rendering.
struct MdAdaptCase {
  const char* markdown;
  const char* html;
  const char* plain;
};

TEST(MdAdapt, RendersBlocksAndInlineConstructsInBothModes) {
  const MdAdaptCase cases[] = {
      {"", "", ""},
      {"  \n\t\n\n", "", ""},
      {"#hashtag", "<b>hashtag</b>", "hashtag"},
      {"## Title **x**", "<b>Title <b>x</b></b>", "Title x"},
      {"####### seven", "####### seven", "####### seven"},
      {"#", "#", "#"},
      {"1. first", "• first", "• first"},
      {"   - nested *it*", "• nested <i>it</i>", "• nested it"},
      {"> quoted & said", "<blockquote>quoted &amp; said</blockquote>", "| quoted & said"},
      {"costs $5 and $10", "costs <code>5 and</code>10", "costs 5 and10"},
      {"``code``", "`<code>code</code>`", "`code`"},
      {"**unclosed", "**unclosed", "**unclosed"},
      {"a __b__ ~~c~~ d_e_f", "a <b>b</b> <s>c</s> d_e_f", "a b c d_e_f"},
      {"* not italic*", "• not italic*", "• not italic*"},
      {"x *a *b* y", "x <i>a *b</i> y", "x a *b y"},
      {"[run](javascript:alert(1))", "run)", "run)"},
      {"[doc](./local.md)", "doc", "doc"},
      {"[**site**]( https://e.x/?a=1&b=\"2\" )", "<a href=\"https://e.x/?a=1&amp;b=&quot;2&quot;\"><b>site</b></a>",
       "site (https://e.x/?a=1&b=\"2\")"},
      {"a<b> & \"q\" 'x'", "a&lt;b&gt; &amp; \"q\" 'x'", "a<b> & \"q\" 'x'"},
      {"`<\"'&>`", "<code>&lt;&quot;&#39;&amp;&gt;</code>", "<\"'&>"},
      {"math \\( a<b \\) end", "math <code>a&lt;b</code> end", "math a<b end"},
      {"$$x'$$ inline", "<code>x&#39;</code> inline", "x' inline"},
      {"~~~py\ncode\n```\nmore", "<pre><code class=\"language-py\">code\n```\nmore</code></pre>",
       "```py\ncode\n```\nmore\n```"},
      {"```\nunclosed <", "<pre>unclosed &lt;</pre>", "```\nunclosed <\n```"},
      {"```c++ main.cpp\nint x;\n`````  \nafter", "<pre><code class=\"language-c++\">int x;</code></pre>\nafter",
       "```c++ main.cpp\nint x;\n```\nafter"},
      {"````\nkeep\n```\n````", "<pre>keep\n```</pre>", "```\nkeep\n```\n```"},
      {"~~~\n\"q\"\n~~~", "<pre>&quot;q&quot;</pre>", "```\n\"q\"\n```"},
      {"$$$$", "<pre></pre>", ""},
      {"$$\n a+b \n$$\ntail", "<pre>a+b</pre>\ntail", "a+b\ntail"},
      {"\\[ x>1 \\]", "<pre>x&gt;1</pre>", "x>1"},
      {"line one\r\n\r\nline two\n\n\n", "line one\n\nline two", "line one\n\nline two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(adapt_markdown(c.markdown, MarkdownTarget::TelegramHtml), c.html);
    EXPECT_EQ(adapt_markdown(c.markdown, MarkdownTarget::PlainText), c.plain);
  }
}

TEST(MdAdapt, SpanAndTokenHelpers) {
  EXPECT_FALSE(find_delimited_span(U"``a`", 0, U"`"));
  const auto span = find_delimited_span(U"x**b**y", 1, U"**");
  ASSERT_TRUE(span);
  EXPECT_EQ(span->content, U"b");
  EXPECT_EQ(span->next, 6u);
  EXPECT_FALSE(find_delimited_span(U"x**b", 0, U"**"));

  EXPECT_EQ(fence_language_token("rust,ignore"), "rust");
  EXPECT_EQ(fence_language_token("{.py}"), "");
  EXPECT_EQ(escape_html("<a href='x'>&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");

  std::string out = "pre ";
  wrap_inline_tag(out, "a `<b>`", 'i', MarkdownTarget::TelegramHtml);
  EXPECT_EQ(out, "pre <i>a <code>&lt;b&gt;</code></i>");
  render_inline_math(out, "  ü  ", MarkdownTarget::PlainText);
  EXPECT_EQ(out, "pre <i>a <code>&lt;b&gt;</code></i>ü");
  EXPECT_EQ(adapt_markdown_inline("# not a heading *é*", MarkdownTarget::TelegramHtml), "# not a heading <i>é</i>");
}

}  // namespace
}  // namespace zelt::remote
