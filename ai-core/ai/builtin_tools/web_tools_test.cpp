#include "ai/builtin_tools/web_tools.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/builtin_tools/batch_tools.hpp"
#include "ai/builtin_tools/builtin_testing.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/registry/sub_agent_policy.hpp"
#include "ai/web/fake_resolver_testing.hpp"
#include "ai/web_search/search_testing.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools::builtin {
namespace {

using namespace std::chrono_literals;
using http::testing::Chunk;
using http::testing::Framing;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

http::HttpClientOptions direct() {
  http::HttpClientOptions o;
  o.proxy.mode = http::ProxyMode::None;
  return o;
}

ScriptedResponse page(const std::string& html) { return ScriptedResponse::text(200, html, "text/html; charset=utf-8"); }

ScriptedResponse redirect_to(std::string location) {
  auto r = ScriptedResponse::text(302, "");
  r.headers.push_back({"Location", std::move(location)});
  return r;
}

std::string article_page() {
  std::string body(260, 'x');
  return "<html><head><title>Loopback Page</title><meta name=\"description\" content=\"About it\"></head><body>"
         "<article><p>The readable paragraph of the page " +
         body + " ends here.</p><p>See <a href=\"https://example.org/ref\">the reference</a>.</p></article></body></html>";
}

class WebTools : public testing::BuiltinBodiesTest {
 protected:
  void SetUp() override {
    BuiltinBodiesTest::SetUp();
    ::setenv("ZELT_AI_FETCH_CACHE_DIR", cache_dir_.path().c_str(), 1);
    config_->web_search.fetch_ssrf_allowlist = {"127.0.0.1"};
    deps_.client = &client_;
    deps_.resolver = &resolver_;
    deps_.pacer = &pacer_;
  }
  void TearDown() override {
    ::unsetenv("ZELT_AI_FETCH_CACHE_DIR");
    BuiltinBodiesTest::TearDown();
  }

  zelt::testing::ScopedTempDir cache_dir_;
  http::HttpClient client_{direct()};
  web::testing::FakeResolver resolver_;
  // A pacer on a clock the test moves: a wait advances it and is recorded.
  std::chrono::steady_clock::time_point now_{};
  std::vector<std::chrono::steady_clock::duration> waits_;
  FetchPacer pacer_{3s, [this] { return now_; },
                    [this](std::chrono::steady_clock::duration d) {
                      waits_.push_back(d);
                      now_ += d;
                    }};
  WebToolDeps deps_;
  ScriptedHttpServer server_;
};

TEST_F(WebTools, FetchUrlGivesTitleTextAndReferencesThenTheCache) {
  server_.push(page(article_page()));
  const json args{{"url", server_.url("/article")}};
  auto first = fetch_url_tool(args, context_, deps_);
  ASSERT_TRUE(first) << first.error();
  EXPECT_NE(first->find("标题: Loopback Page"), std::string::npos) << *first;
  EXPECT_NE(first->find("描述: About it"), std::string::npos);
  EXPECT_NE(first->find("The readable paragraph of the page"), std::string::npos);
  EXPECT_NE(first->find("[1] https://example.org/ref the reference"), std::string::npos);

  // The second call within the interval is answered from the cache without a network fetch.
  auto second = fetch_url_tool(args, context_, deps_);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(second->find("缓存: 命中"), std::string::npos) << *second;
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_TRUE(waits_.empty());

  // Plain format is the text alone.
  auto plain = fetch_url_tool(json{{"url", server_.url("/article")}, {"format", "plain"}}, context_, deps_);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->find("标题:"), std::string::npos);
  EXPECT_NE(plain->find("The readable paragraph"), std::string::npos);
}

TEST_F(WebTools, FetchUrlBypassingTheCacheWaitsForThePacer) {
  server_.push(page(article_page()));
  server_.push(page(article_page()));
  const json args{{"url", server_.url("/p")}, {"cache", "bypass"}};
  ASSERT_TRUE(fetch_url_tool(args, context_, deps_));
  now_ += 1s;
  ASSERT_TRUE(fetch_url_tool(args, context_, deps_));
  EXPECT_EQ(server_.requests().size(), 2u);
  ASSERT_EQ(waits_.size(), 1u);
  EXPECT_EQ(waits_[0], std::chrono::steady_clock::duration(2s));
}

TEST_F(WebTools, FetchUrlCacheOnlyNeverFetches) {
  auto result = fetch_url_tool(json{{"url", server_.url("/never")}, {"cache", "only"}}, context_, deps_);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("缓存未命中"), std::string::npos);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WebTools, FetchUrlCutsPagesPast256KB) {
  server_.push(page("<html><body><p>" + std::string(300 * 1024, 'y') + "</p></body></html>"));
  auto result = fetch_url_tool(json{{"url", server_.url("/big")}}, context_, deps_);
  ASSERT_TRUE(result) << result.error();
  EXPECT_NE(result->find("已截断"), std::string::npos);
}

TEST_F(WebTools, FetchUrlThroughDeepSeekReadsTheServiceAndCachesItsText) {
  config_->web_search.fetch_provider = config::FetchProvider::DeepSeek;
  config_->web_search.deepseek_api_key = "k";
  const auto transport = web_search::testing::transport_to(server_);
  deps_.search_transport = &transport;
  server_.push(ScriptedResponse::json(200, R"({"title":"Remote","content":"service text"})"));
  const json args{{"url", "https://page.example/a"}};
  auto first = fetch_url_tool(args, context_, deps_);
  ASSERT_TRUE(first) << first.error();
  EXPECT_NE(first->find("标题: Remote"), std::string::npos) << *first;
  EXPECT_NE(first->find("service text"), std::string::npos);
  EXPECT_EQ(server_.requests().at(0).target, "/v1/tools/fetch");
  auto second = fetch_url_tool(args, context_, deps_);
  ASSERT_TRUE(second);
  EXPECT_NE(second->find("缓存: 命中"), std::string::npos);
  EXPECT_EQ(server_.requests().size(), 1u);

  server_.push(ScriptedResponse::json(402, ""));
  auto failed = fetch_url_tool(json{{"url", "https://page.example/b"}}, context_, deps_);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("DeepSeek 账户余额不足"), std::string::npos) << failed.error();
}

TEST_F(WebTools, FetchUrlRefusesInternalAddresses) {
  ScriptedHttpServer target;
  target.push(page(article_page()));
  server_.push(redirect_to("http://localhost:" + std::to_string(target.port()) + "/"));
  resolver_.add("localhost", {"127.0.0.1"});
  struct Case {
    const char* name;
    std::string url;
  };
  const std::vector<Case> cases{
      {"redirect to loopback outside the allowlist", server_.url("/hop")},
      {"cloud metadata address", "http://169.254.169.254/latest/meta-data/"},
      {"IPv4-mapped IPv6 loopback", "http://[::ffff:127.0.0.1]:" + std::to_string(target.port()) + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = fetch_url_tool(json{{"url", c.url}, {"cache", "bypass"}}, context_, deps_);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("已阻止"), std::string::npos) << result.error();
  }
  EXPECT_TRUE(target.requests().empty());
}

TEST_F(WebTools, DownloadSavesUnderTheWorkRootByTheAddressName) {
  server_.push(ScriptedResponse::text(200, "file body", "application/octet-stream"));
  auto result = download_file_tool(json{{"url", server_.url("/files/report.bin?x=1")}}, context_, deps_);
  ASSERT_TRUE(result) << result.error();
  const auto saved = dir_.path() / "report.bin";
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(std::filesystem::file_size(saved), 9u);
}

TEST_F(WebTools, DownloadPast100MBStopsAndLeavesNoFile) {
  ScriptedResponse big;
  big.framing = Framing::Chunked;
  big.headers.push_back({"Content-Type", "application/octet-stream"});
  const std::string megabyte(1024 * 1024, 'z');
  for (int i = 0; i < 101; ++i) big.body.push_back(Chunk{megabyte});
  server_.push(std::move(big));
  auto result = download_file_tool(json{{"url", server_.url("/huge.bin")}}, context_, deps_);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("100MB"), std::string::npos) << result.error();
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "huge.bin"));
}

TEST_F(WebTools, DownloadRefusesPathsOutsideTheWriteRoots) {
  zelt::testing::ScopedTempDir elsewhere;
  auto result = download_file_tool(
      json{{"url", server_.url("/a.bin")}, {"save_path", (elsewhere.path() / "a.bin").string()}}, context_, deps_);
  ASSERT_FALSE(result);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "a.bin"));
}

TEST(DownloadFileName, ComesFromTheLastPathSegment) {
  EXPECT_EQ(download_file_name("https://h.example/a/b/c.tar.gz?sig=1#f").value(), "c.tar.gz");
  EXPECT_EQ(download_file_name("https://h.example/dir/").value(), "dir");
  EXPECT_EQ(download_file_name("https://h.example").value(), "download");
  EXPECT_FALSE(download_file_name("https://h.example/a/..").has_value());
}

TEST_F(WebTools, CopyWebsiteFollowsSameHostLinksToTheDepth) {
  server_.push(page("<a href=\"/a\">A</a> <a href=\"http://other.example/x\">X</a> <a href=\"/sub/..\">up</a> "
                    "<a href=\"/b.html\">B</a>"));
  server_.push(page("<a href=\"/c\">C</a> <a href=\"/\">home</a>"));
  server_.push(page("b page"));
  server_.push(page("<a href=\"/d\">too deep</a>"));
  auto result = copy_website_tool(json{{"url", server_.url("/")}, {"depth", 2}}, context_, deps_);
  ASSERT_TRUE(result) << result.error();
  const auto folder = dir_.path() / ("127.0.0.1_" + std::to_string(server_.port()));
  for (const char* name : {"index.html", "a.html", "b.html", "c.html"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::filesystem::exists(folder / name));
  }
  std::vector<std::string> targets;
  for (const auto& r : server_.requests()) targets.push_back(r.target);
  // The other host and the link whose name would climb out of the folder are never fetched.
  EXPECT_EQ(targets, (std::vector<std::string>{"/", "/a", "/b.html", "/c"}));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
    if (entry.is_regular_file() && entry.path().extension() == ".html") {
      ++files;
      EXPECT_EQ(entry.path().parent_path(), folder) << entry.path();
    }
  EXPECT_EQ(files, 4u);
}

TEST(FetchPacerTest, SpacesFetchesByTheInterval) {
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::steady_clock::duration> waits;
  FetchPacer pacer(3s, [&] { return now; }, [&](auto d) { waits.push_back(d), now += d; });
  pacer.wait_turn();
  now += 5s;
  pacer.wait_turn();
  EXPECT_TRUE(waits.empty());
  now += 500ms;
  pacer.wait_turn();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], std::chrono::steady_clock::duration(2500ms));
}

TEST_F(WebTools, BatchRefusesTheUnbatchableSlotAndRunsTheRest) {
  ASSERT_TRUE(is_batchable_tool("get_app_state"));
  ASSERT_FALSE(is_batchable_tool("write_file"));
  const json args{{"calls", json::array({json{{"tool", "get_app_state"}, {"arguments", json::object()}},
                                         json{{"tool", "write_file"}, {"arguments", {{"path", "x.txt"}, {"content", "x"}}}},
                                         json{{"tool", "get_app_state"}}})}};
  auto result = batch_tools(args, context_);
  ASSERT_TRUE(result) << result.error();
  EXPECT_NE(result->find("[2] write_file\n已拒绝"), std::string::npos) << *result;
  EXPECT_NE(result->find("[1] get_app_state\n"), std::string::npos);
  EXPECT_NE(result->find("[3] get_app_state\n"), std::string::npos);
  EXPECT_EQ(result->find("[1] get_app_state\n已拒绝"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x.txt"));
  EXPECT_FALSE(batch_tools(json{{"calls", json::array()}}, context_));
}

TEST_F(WebTools, TheBodiesAreRegisteredAndTheHelpToolsAnswerInTheReplyLanguage) {
  for (const char* name : {"fetch_url", "download_file", "copy_website", "batch_tools", "product_help", "config_schema"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(find_tool_body(name, ToolRoad::Dispatcher));
  }
  config_->prompt_language = config::PromptLanguage::En;
  const auto body = find_tool_body("product_help", ToolRoad::Dispatcher);
  const json args{{"feature_id", "telegram"}};
  const auto outcome = body(ToolBodyCall{"product_help", "product_help", args, context_});
  EXPECT_EQ(outcome.kind, ToolBodyOutcome::Kind::Output);
  EXPECT_NE(outcome.text.find("Telegram bot channel"), std::string::npos) << outcome.text;
}

}  // namespace
}  // namespace zelt::tools::builtin
