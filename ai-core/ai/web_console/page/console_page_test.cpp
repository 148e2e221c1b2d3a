#include "ai/web_console/page/console_page.hpp"

#include <stdlib.h>

#include <functional>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/http/remote_listener.hpp"
#include "ai/remote/http/testing_listener.hpp"
#include "ai/secret_guard/binary_text.hpp"

namespace zelt::web_console {
namespace {

const ConsoleOrigins kConsolePageOrigins{"https://cdn.example", "https://fonts-css.example", "https://fonts-files.example"};

// The text between `before` and the next `after`, from the first `before`; empty when absent.
std::string console_page_between(const std::string& text, std::string_view before, std::string_view after) {
  const std::size_t start = text.find(before);
  if (start == std::string::npos) return {};
  const std::size_t from = start + before.size();
  const std::size_t end = text.find(after, from);
  return end == std::string::npos ? std::string{} : text.substr(from, end - from);
}

// The value of the header line `name: ` in a raw answer's head.
std::string console_page_header(const std::string& answer, std::string_view name) {
  const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
  return console_page_between(head, "\r\n" + std::string(name) + ": ", "\r\n");
}

TEST(ConsolePage, FooterNamesTheAddressAndPortAsGiven) {
  const struct {
    const char* address;
    std::uint16_t port;
    const char* label;
  } cases[] = {
      {"2001:db8::5", 9876, "serve · 2001:db8::5:9876"},
      {"127.0.0.1", 8080, "serve · 127.0.0.1:8080"},
      {"192.168.3.7", 1, "serve · 192.168.3.7:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string page = render_console_page(c.port, c.address, kConsolePageOrigins);
    EXPECT_EQ(console_page_between(page, "<span id=\"server-label\">", "</span>"), c.label);
  }
}

TEST(ConsolePage, HoldsEveryAssetWithCrLfScriptsAndTheLogoAsAPng) {
  const std::string page = render_console_page(9876, "127.0.0.1", kConsolePageOrigins);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"zh\">"));
  EXPECT_TRUE(page.ends_with("</html>\n"));
  EXPECT_EQ(page.find("@@"), std::string::npos) << "an insertion point was left";
  for (const char* token : {"{{cdn}}", "{{font_css}}", "{{font_file}}", "{{sri:"})
    EXPECT_EQ(page.find(token), std::string::npos) << token << " was left";

  // The stylesheet and both inline scripts of the body carry CR LF line ends only.
  const std::string style = console_page_between(page, "<style>", "</style>");
  // The last two inline scripts: the string table, then the application.
  const std::size_t application_at = page.rfind("<script>");
  const std::size_t strings_at = page.rfind("<script>", application_at - 1);
  const std::string strings = console_page_between(page.substr(strings_at), "<script>", "</script>");
  const std::string application = console_page_between(page.substr(application_at), "<script>", "</script>");
  EXPECT_NE(strings.find("window.ZA_STRINGS = {"), std::string::npos);
  EXPECT_TRUE(application.ends_with("bootAdminApp();\r\n"));
  for (const std::string* text : {&style, &strings, &application}) {
    ASSERT_FALSE(text->empty());
    for (std::size_t at = text->find('\n'); at != std::string::npos; at = text->find('\n', at + 1))
      ASSERT_TRUE(at > 0 && (*text)[at - 1] == '\r') << "bare line feed at " << at;
  }

  // The logo: standard Base64 of a 256 by 256 PNG of 8-bit RGBA.
  const std::string base64 = console_page_between(page, "src=\"data:image/png;base64,", "\"");
  ASSERT_EQ(base64.size() % 4, 0u);
  const auto png = secret_guard::base64_decode(base64);
  ASSERT_TRUE(png.has_value());
  ASSERT_GT(png->size(), 33u);
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  EXPECT_EQ(png->substr(16, 8), std::string("\0\0\x01\0\0\0\x01\0", 8)) << "256 by 256";
  EXPECT_EQ(png->substr(24, 2), std::string("\x08\x06", 2)) << "8-bit RGBA";
}

TEST(ConsolePage, EveryCdnFileCarriesItsDigestAndTheOriginsReachPageAndPolicy) {
  const std::string page = render_console_page(9876, "127.0.0.1", kConsolePageOrigins);
  std::size_t cdn_files = 0;
  for (std::size_t at = page.find("https://cdn.example/"); at != std::string::npos;
       at = page.find("https://cdn.example/", at + 1)) {
    const std::size_t tag_end = page.find('>', at);
    const std::string rest = page.substr(at, tag_end - at);
    SCOPED_TRACE(rest);
    EXPECT_NE(rest.find("\" integrity=\"sha384-"), std::string::npos);
    EXPECT_NE(rest.find("crossorigin=\"anonymous\""), std::string::npos);
    ++cdn_files;
  }
  EXPECT_EQ(cdn_files, 7u) << "two stylesheets and five scripts";
  EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"https://fonts-css.example/css2?family=Inter:wght@400;500;600;700&display=swap\">"),
            std::string::npos);
  EXPECT_NE(page.find("<link rel=\"preconnect\" href=\"https://fonts-files.example\" crossorigin>"), std::string::npos);

  const std::string policy = console_content_security_policy(kConsolePageOrigins);
  EXPECT_EQ(policy,
            "default-src 'self'; script-src 'self' 'unsafe-inline' https://cdn.example; style-src 'self' "
            "'unsafe-inline' https://cdn.example https://fonts-css.example; font-src https://fonts-files.example "
            "https://cdn.example data:; img-src 'self' data: blob: https:; connect-src 'self'; object-src 'none'; "
            "base-uri 'none'; frame-ancestors 'none'; form-action 'self'");
  EXPECT_EQ(console_page_between(page, "<meta http-equiv=\"Content-Security-Policy\" content=\"", "\">"), policy);
}

TEST(ConsolePage, OriginSettingsAdmitOnlyPlainOrigins) {
  const struct {
    const char* text;
    bool admitted;
  } cases[] = {
      {"https://cdn.example", true},       {"https://cdn.example:8443", true},  {"http://127.0.0.1:5123", true},
      {"http://localhost:80", true},       {"http://cdn.example", false},       {"https://cdn.example/", false},
      {"https://cdn.example/npm", false},  {"https://", false},                 {"https://a\"b", false},
      {"https://a b", false},              {"https://a;b", false},              {"https://cdn.example:", false},
      {"https://cdn.example:123456", false}, {"ftp://cdn.example", false},      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_console_origin(c.text), c.admitted);
  }
  ::setenv("ZELT_AGENT_CONSOLE_CDN_ORIGIN", "http://127.0.0.1:5123", 1);
  ::setenv("ZELT_AGENT_CONSOLE_FONT_CSS_ORIGIN", "https://x\" onload=\"y", 1);
  const ConsoleOrigins origins = console_origins();
  ::unsetenv("ZELT_AGENT_CONSOLE_CDN_ORIGIN");
  ::unsetenv("ZELT_AGENT_CONSOLE_FONT_CSS_ORIGIN");
  EXPECT_EQ(origins.cdn, "http://127.0.0.1:5123");
  EXPECT_TRUE(origins.font_stylesheet.starts_with("https://")) << "a refused value falls back to the default";
  EXPECT_TRUE(is_console_origin(origins.font_stylesheet));
  EXPECT_TRUE(is_console_origin(console_origins().cdn));
}

// The listener reads the configuration of the binary's temporary data directory (no address
// filter, no password), so a loopback peer passes and a saved `remote_port` shows at once.
void console_page_change_config(const std::function<void(config::AiConfig&)>& change) {
  ASSERT_TRUE(config_store::update_ai_config([&](config::AiConfig& c) -> Result<void> {
    change(c);
    return {};
  }));
}

class ConsolePageListener : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto bound = std::make_shared<std::promise<std::uint16_t>>();
    std::future<std::uint16_t> port = bound->get_future();
    remote_http::RemoteListenerOptions options;
    options.frame.routes = std::make_shared<std::vector<remote_http::RemoteRoute>>(console_page_routes());
    options.on_bound = [bound](std::uint16_t p) { bound->set_value(p); };
    if (remote_http::start_remote_webhook_server("127.0.0.1", 0, std::nullopt, std::nullopt, std::move(options)))
      port_ = port.get();
  }
  void SetUp() override {
    ASSERT_NE(port_, 0);
    console_page_change_config([](config::AiConfig& c) { c.remote = config::RemoteSettings{}; });
  }
  static std::string get(std::string_view method, std::string_view target) {
    return remote_http::testing::raw_exchange(port_,
                                              std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n\r\n");
  }
  static inline std::uint16_t port_ = 0;
};

TEST_F(ConsolePageListener, AnswersThePageOnlyForTheExactTargets) {
  const struct {
    const char* method;
    const char* target;
    bool page;
  } cases[] = {
      {"GET", "/", true},         {"GET", "/ping", true},      {"GET", "/admin", true},
      {"GET", "/?x=1", false},    {"GET", "/admin/", false},   {"GET", "/admin?lang=en", false},
      {"HEAD", "/", false},       {"POST", "/admin", false},   {"GET", "/ADMIN", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const std::string answer = get(c.method, c.target);
    EXPECT_EQ(answer.starts_with("HTTP/1.1 200 OK\r\n"), c.page) << answer.substr(0, 40);
  }
}

TEST_F(ConsolePageListener, SendsTheHeadersInOrderWithTheByteLengthAndTheCurrentPort) {
  console_page_change_config([](config::AiConfig& c) { c.remote.remote_port = 9911; });
  const std::string answer = get("GET", "/admin");
  const std::size_t head_end = answer.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  const std::string body = answer.substr(head_end + 4);
  const std::string policy = console_page_header(answer, "Content-Security-Policy");
  const std::string expected_head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Security-Policy: " +
                                    policy +
                                    "\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n"
                                    "Referrer-Policy: no-referrer\r\nContent-Length: " +
                                    std::to_string(body.size());
  EXPECT_EQ(answer.substr(0, head_end), expected_head);
  EXPECT_EQ(policy, console_content_security_policy(console_origins()));
  EXPECT_EQ(console_page_between(body, "<meta http-equiv=\"Content-Security-Policy\" content=\"", "\">"), policy);
  // The byte length counts the multi-byte Chinese texts (a count of characters would be less).
  EXPECT_NE(body.find("控制台"), std::string::npos);
  EXPECT_TRUE(console_page_between(body, "<span id=\"server-label\">", "</span>").ends_with(":9911"));
}

}  // namespace
}  // namespace zelt::web_console
