// Throughput of the page extraction on a 2 MiB article page: navigation, a cookie banner, script
// and style bodies, headings, link-rich list items and long paragraphs with entities and
// multi-byte text, with and without a query (the relevance filter), and the plain-text converter
// over the same page.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "ai/web/html_text.hpp"
#include "ai/web/page_document.hpp"

namespace zelt::bench {
namespace {

constexpr std::size_t kPageBytes = std::size_t{2} << 20;

const std::string& article_page() {
  static const std::string page = [] {
    std::string s =
        "<!doctype html><html><head><title>Release notes &amp; design of the page reader</title>"
        "<meta name=\"description\" content=\"How pages become readable text.\">"
        "<style>body { font: 14px sans-serif } .nav a { color: #333 }</style>"
        "<script>window.dataLayer = []; if (a < b && c > d) { track('view'); }</script></head><body>"
        "<div class=\"cookie-banner\">We use cookies. <a href=\"/privacy\">Learn more</a></div>"
        "<nav class=\"top-nav\"><a href=\"/\">Home</a> <a href=\"/docs\">Docs</a></nav><main>";
    const std::string sections[] = {
        "<h2 id=\"s\">Section on the block scanner</h2>",
        "<p class=\"lead\">The reader walks the page once and keeps blocks of text; entities such as "
        "&lt;p&gt; and &quot;quotes&quot; are decoded, runs of   white space fold into one. "
        "页面正文按块提取，标题、段落与列表项各成一块，导航与广告被过滤。</p>",
        "<ul><li><a href=\"/a\">First related link</a></li><li><a href=\"/b\">Second related link"
        "</a></li></ul>",
        "<p>A longer paragraph follows with a <a href=\"/inline\">link inside</a> and more words so "
        "the link share stays small: the scanner counts link characters per block and drops "
        "blocks that are mostly links while short.<br>After the break the text goes on.</p>",
        "<svg width=\"10\"><path d=\"M0 0L10 10\"/></svg><table><tr><td>cell one</td><td>cell two"
        "</td></tr></table>",
    };
    for (std::size_t i = 0; s.size() < kPageBytes; ++i) s += sections[i % std::size(sections)];
    s += "</main><footer class=\"site-footer\">© example</footer></body></html>";
    return s;
  }();
  return page;
}

void BM_ExtractPageDocument(benchmark::State& state) {
  const std::string& page = article_page();
  for (auto _ : state) benchmark::DoNotOptimize(web::extract_page_document(page, std::nullopt));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ExtractPageDocument)->Unit(benchmark::kMillisecond);

void BM_ExtractPageDocumentWithQuery(benchmark::State& state) {
  const std::string& page = article_page();
  for (auto _ : state) benchmark::DoNotOptimize(web::extract_page_document(page, "block scanner links"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ExtractPageDocumentWithQuery)->Unit(benchmark::kMillisecond);

void BM_HtmlToText(benchmark::State& state) {
  const std::string& page = article_page();
  for (auto _ : state) benchmark::DoNotOptimize(web::html_to_text(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_HtmlToText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelt::bench

BENCHMARK_MAIN();
