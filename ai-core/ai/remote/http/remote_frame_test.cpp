#include "ai/remote/http/remote_frame.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ai/remote/http/testing_listener.hpp"

namespace zelt::remote_http {
namespace {

using testing::change_test_config;
using testing::raw_exchange;

constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\n\r\n";

// The routes the frame tests dispatch to, added once to the process's table.
void frame_test_routes() {
  static const bool added = [] {
    add_remote_route({"GET", "/", RemoteMatch::Exact,
                      [](const RemoteRequest&, RemoteStream& s) { s.write_all(json_reply("HTTP/1.1 200 OK", R"({"ok":true})")); }, 0, false});
    add_remote_route({"POST", "/echo", RemoteMatch::Exact, [](const RemoteRequest& r, RemoteStream& s) {
                        s.write_all(plain_text_reply(std::to_string(remote_request_body(r, 2 * kRemoteRequestCap).size()) +
                                                     ":" + remote_request_body(r, 16)));
                      }, 0, false});
    add_remote_route({"POST", "/own", RemoteMatch::Exact,
                      [](const RemoteRequest& r, RemoteStream& s) {
                        s.write_all(plain_text_reply(r.oversized ? "oversized"
                                                     : r.body.size() < r.announced_length ? "short"
                                                                                          : "whole"));
                      },
                      100, true});
    add_remote_route({"GET", "/api/tasks", RemoteMatch::Prefix,
                      [](const RemoteRequest&, RemoteStream& s) { s.write_all(plain_text_reply("tasks")); }, 0, false});
    add_remote_route({"POST", "/api/tasks/triggers/", RemoteMatch::Prefix,
                      [](const RemoteRequest&, RemoteStream& s) { s.write_all(plain_text_reply("trigger")); }, 0, false});
    return true;
  }();
  (void)added;
}

class RemoteFrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    frame_test_routes();
    port_ = testing::start_test_listener();
    RemoteListenerOptions quick;
    quick.frame.deadline = std::chrono::milliseconds(200);
    quick_port_ = testing::start_test_listener(quick);
  }
  void SetUp() override {
    ASSERT_NE(port_, 0);
    change_test_config([](config::AiConfig& c) { c.remote = config::RemoteSettings{}; });
    install_remote_session_check([](std::string_view token) { return token == "live-session"; });
  }
  static inline std::uint16_t port_ = 0;
  static inline std::uint16_t quick_port_ = 0;
};

TEST_F(RemoteFrameTest, RequestLinesAndMethods) {
  struct Case {
    std::string request;
    bool close_sending;
    std::string answer;
  };
  const std::string ok = json_reply("HTTP/1.1 200 OK", R"({"ok":true})");
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", false, ok},
      {"GET / HTTP/1.1\nHost: x\n\n", true, ok},
      {"HEAD / HTTP/1.1\r\n\r\n", false, std::string(kNotFound)},
      {"PUT / HTTP/1.1\r\n\r\n", false, std::string(kNotFound)},
      {"get / HTTP/1.1\r\n\r\n", false, std::string(kNotFound)},
      {"GET /?x HTTP/1.1\r\n\r\n", false, std::string(kNotFound)},
      {"GET /missing HTTP/1.1\r\n\r\n", false, std::string(kNotFound)},
      {"\xff\xfe / HTTP/1.1\r\n\r\n", false, ""},
      {"HELLO\r\n\r\n", false, ""},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(raw_exchange(port_, c.request, c.close_sending), c.answer);
  }
  EXPECT_EQ(ok, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}");
}

TEST_F(RemoteFrameTest, BodiesAndTheirLengths) {
  struct Case {
    std::string request;
    bool close_sending;
    std::string answer;
  };
  const Case cases[] = {
      {"POST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", false, plain_text_reply("5:hello")},
      {"POST /echo HTTP/1.1\r\ncontent-length: +3\r\n\r\nabc", false, plain_text_reply("3:abc")},
      // Two lengths that disagree make the body's end ambiguous.
      {"POST /echo HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nhello", true, "HTTP/1.1 400 Bad Request\r\n\r\n"},
      {"POST /echo HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", false, plain_text_reply("3:abc")},
      // Shorter than announced: refused, never zero-filled into a route.
      {"POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", true, "HTTP/1.1 400 Bad Request\r\n\r\n"},
      {"POST /own HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", true, plain_text_reply("short")},
      {"POST /own HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", false, plain_text_reply("whole")},
      // Not a number: no body.
      {"POST /echo HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n", false, plain_text_reply("0:")},
      {"POST /echo HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", false, plain_text_reply("0:")},
      // Declared beyond the cap: answered as soon as the headers are in.
      {"POST /echo HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n", false, "HTTP/1.1 413 Payload Too Large\r\n\r\n"},
      {"POST /own HTTP/1.1\r\nContent-Length: 101\r\n\r\n", false, plain_text_reply("oversized")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(raw_exchange(port_, c.request, c.close_sending), c.answer);
  }
}

TEST_F(RemoteFrameTest, TheCapCountsBufferedBytes) {
  // A header block that never ends: refused at the first read past the cap.
  std::string endless = "GET / HTTP/1.1\r\n";
  while (endless.size() <= kRemoteRequestCap) endless += "X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
  EXPECT_EQ(raw_exchange(port_, endless), "HTTP/1.1 413 Payload Too Large\r\n\r\n");

  // A request that its last read takes past the cap is served whole.
  const std::string head = "POST /echo HTTP/1.1\r\nContent-Length: " + std::to_string(kRemoteRequestCap) + "\r\n\r\n";
  const std::string body(kRemoteRequestCap, 'z');
  EXPECT_EQ(raw_exchange(port_, head + body), plain_text_reply(std::to_string(kRemoteRequestCap) + ":zzzzzzzzzzzzzzzz"));
}

TEST_F(RemoteFrameTest, TheDeadline) {
  ASSERT_NE(quick_port_, 0);
  EXPECT_EQ(raw_exchange(quick_port_, "GET / HTTP/1.1\r\nHost: x\r\n"), "HTTP/1.1 408 Request Timeout\r\n\r\n");
  // A silent peer gets no answer.
  EXPECT_EQ(raw_exchange(quick_port_, ""), "");
}

TEST_F(RemoteFrameTest, AddressFilterAndLoginThroughTheListener) {
  change_test_config([](config::AiConfig& c) { c.remote.allowed_ips = "10."; });
  EXPECT_EQ(raw_exchange(port_, "GET / HTTP/1.1\r\n\r\n"), "HTTP/1.1 403 Forbidden\r\n\r\nIP not allowed");

  const std::string refused =
      json_reply("HTTP/1.1 401 Unauthorized", R"({"error":"未授权，请先登录","ok":false})");
  change_test_config([](config::AiConfig& c) {
    c.remote.allowed_ips = "127.0.0.1";
    c.remote.admin_password = "pw";
  });
  struct Case {
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {"GET /api/tasks?x HTTP/1.1\r\n\r\n", refused},
      {"GET /api/tasks HTTP/1.1\r\nX-Auth: pw\r\n\r\n", refused},
      {"GET /api/tasks HTTP/1.1\r\nx-auth: wrong\r\nX-Auth: live-session\r\n\r\n", refused},
      {"GET /api/tasks HTTP/1.1\r\nX-Auth:  \r\nX-AUTH: live-session\r\n\r\n", plain_text_reply("tasks")},
      {"POST /api/tasks/triggers/x HTTP/1.1\r\n\r\n", plain_text_reply("trigger")},
      // Checked, then not served.
      {"GET /api/config HTTP/1.1\r\n\r\n", refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(raw_exchange(port_, c.request), c.answer);
  }
}

TEST_F(RemoteFrameTest, AddressLists) {
  struct Case {
    std::string blocked;
    std::string allowed;
    std::string peer;
    bool admitted;
  };
  const Case cases[] = {
      {"", "", "203.0.113.9", true},
      {"", "192.168.1.", "192.168.1.20", true},
      {"", "10.0.0.1", "10.0.0.12", true},
      {"", "127.0.0.1", "::1", false},
      {"", " 10.0.0.5 , 192.168.", "192.168.3.4", true},
      {"", "10.0.0.5,", "192.168.3.4", false},
      {"192.168.1.20", "192.168.1.", "192.168.1.20", false},
      {" , 10.", "", "10.1.1.1", false},
      {"", "127.", "unknown", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked + " | " + c.allowed + " | " + c.peer);
    change_test_config([&c](config::AiConfig& config) {
      config.remote.blocked_ips = c.blocked;
      config.remote.allowed_ips = c.allowed;
    });
    EXPECT_EQ(is_remote_ip_allowed(c.peer), c.admitted);
  }
}

TEST_F(RemoteFrameTest, LoginRule) {
  struct PathCase {
    std::string target;
    bool guarded;
  };
  const PathCase paths[] = {
      {"/api/tasks", true},        {"/api/tasks?x", true},     {"/api/tasks/triggers/x", false},
      {"/api/skills", true},       {"/api/skills/a", true},    {"/api/skillsx", false},
      {"/api/configuration", true}, {"/api/mcp/packs/1", true}, {"/api/auth", false},
      {"/chat", false},            {"/", false},               {"/api/keys/generate?a", true},
  };
  for (const PathCase& c : paths) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(remote_path_requires_auth(c.target), c.guarded);
  }

  struct AuthCase {
    std::string password;
    std::string headers;
    std::string peer;
    bool admitted;
  };
  const AuthCase cases[] = {
      {"", "", "127.0.0.1", true},
      {"", "", " [::1] ", true},
      {"", "", "localhost", true},
      {"", "", "192.168.1.2", false},
      {"", "", "unknown", false},
      {"pw", "", "127.0.0.1", false},
      {"pw", "X-Auth: pw\r\n", "127.0.0.1", false},
      {"pw", "X-Auth:\r\nX-Auth: live-session\r\n", "192.168.1.2", true},
      {"pw", "X-Auth: stale\r\nX-Auth: live-session\r\n", "127.0.0.1", false},
      {" ", "X-Auth: live-session\n", "8.8.8.8", true},
  };
  for (const AuthCase& c : cases) {
    SCOPED_TRACE(c.password + " | " + c.headers + " | " + c.peer);
    change_test_config([&c](config::AiConfig& config) { config.remote.admin_password = c.password; });
    EXPECT_EQ(check_remote_auth(c.headers, true, c.peer), c.admitted);
  }
  EXPECT_TRUE(check_remote_auth("", false, "192.168.1.2"));
}

}  // namespace
}  // namespace zelt::remote_http
