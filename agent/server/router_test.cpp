#include "agent/server/router.hpp"

#include <gtest/gtest.h>

#include "agent/server/run_server.hpp"

namespace zelt::server {
namespace {

Request request(Method method, std::string path) {
  Request r;
  r.method = method;
  r.path = std::move(path);
  return r;
}

std::string header(const Response& r, std::string_view name) {
  return std::string(header_value(r.headers, name).value_or("<none>"));
}

TEST(Router, AnswersByTheTableWith404405AndHead) {
  Router router;
  router.add(Method::Get, "/a", [](const Request&) { return Response::json(200, "{\"a\":1}"); });
  router.add(Method::Post, "/a", [](const Request&) { return Response::json(201, "posted"); });
  router.add(Method::Post, "/b", [](const Request&) { return Response::json(200, "b"); });

  const struct {
    Method method;
    const char* path;
    int status;
    const char* body;
    const char* allow;
  } cases[] = {
      {Method::Get, "/a", 200, "{\"a\":1}", "<none>"},
      {Method::Post, "/a", 201, "posted", "<none>"},
      {Method::Head, "/a", 200, "", "<none>"},
      {Method::Delete, "/a", 405, "", "GET, POST, HEAD"},
      {Method::Get, "/b", 405, "", "POST"},
      {Method::Head, "/b", 405, "", "POST"},
      {Method::Get, "/c", 404, "", "<none>"},
      {Method::Get, "/a/", 404, "", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(method_word(c.method)) + " " + c.path);
    const Response r = router.dispatch(request(c.method, c.path));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(header(r, "Allow"), c.allow);
  }
}

// Parameter segments match one non-empty segment each and reach the handler decoded; a literal
// route of the same shape wins over the parameter one; a segment that is no UTF-8 is refused
// before the handler.
TEST(Router, MatchesParameterSegmentsAndDecodesThem) {
  Router router;
  const auto echo = [](const Request&, const std::vector<std::string>& parameters) {
    std::string joined;
    for (const auto& p : parameters) joined += "[" + p + "]";
    return Response::json(200, joined);
  };
  router.add_with_parameters(Method::Get, "/jobs/:id", echo);
  router.add_with_parameters(Method::Post, "/jobs/:id/cancel", echo);
  router.add_with_parameters(Method::Get, "/t/:org/:id", echo);
  router.add(Method::Get, "/jobs/health", [](const Request&) { return Response::json(200, "health"); });
  router.add(Method::Post, "/jobs", [](const Request&) { return Response::json(202, "created"); });
  const struct {
    Method method;
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {Method::Get, "/jobs/smjob-1", 200, "[smjob-1]"},
      {Method::Get, "/jobs/a%20b+c%2F", 200, "[a b+c/]"},
      {Method::Get, "/jobs/health", 200, "health"},
      {Method::Post, "/jobs/x/cancel", 200, "[x]"},
      {Method::Get, "/t/org-1/ticket-2", 200, "[org-1][ticket-2]"},
      {Method::Post, "/jobs", 202, "created"},
      {Method::Get, "/jobs/", 404, ""},
      {Method::Get, "/t/org-1", 404, ""},
      {Method::Get, "/t//x", 404, ""},
      {Method::Get, "/jobs/x/cancel", 405, ""},
      {Method::Get, "/jobs/%FF", 400, "Invalid URL: a path segment is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(method_word(c.method)) + " " + c.path);
    const Response r = router.dispatch(request(c.method, c.path));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  EXPECT_EQ(header(router.dispatch(request(Method::Get, "/jobs/x/cancel")), "Allow"), "POST");
  EXPECT_TRUE(router.may_block(request(Method::Get, "/t/a/b")));
}

TEST(Router, TellsWhichRequestsMayBlock) {
  Router router;
  router.add(Method::Get, "/db", [](const Request&) { return Response::empty(200); });
  router.add(Method::Get, "/fast", [](const Request&) { return Response::empty(200); }, Execution::Inline);
  EXPECT_TRUE(router.may_block(request(Method::Get, "/db")));
  EXPECT_TRUE(router.may_block(request(Method::Head, "/db")));
  EXPECT_FALSE(router.may_block(request(Method::Get, "/fast")));
  EXPECT_FALSE(router.may_block(request(Method::Post, "/db"))) << "the 405 answer";
  EXPECT_FALSE(router.may_block(request(Method::Get, "/none"))) << "the 404 answer";
}

TEST(BaseRoutes, RedirectTheRootAndReportHealth) {
  const Router router = build_router(RouteContext{"api", "admin", "", 9876, false});
  const Response root = router.dispatch(request(Method::Get, "/"));
  EXPECT_EQ(root.status, 307);
  EXPECT_EQ(header(root, "location"), "/admin");
  EXPECT_EQ(root.body, "");

  const Response health = router.dispatch(request(Method::Get, "/health"));
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, R"({"scheduler_active":false,"status":"ok"})");
  EXPECT_EQ(header(health, "content-type"), "application/json");
  EXPECT_EQ(router.dispatch(request(Method::Post, "/health")).status, 405);
  EXPECT_EQ(router.dispatch(request(Method::Get, "/admin")).status, 404) << "no admin family in this build";
}

TEST(HeaderReaders, ReadTheBearerTokenAndTheAuthHeader) {
  const struct {
    HeaderList headers;
    std::optional<std::string> bearer;
    std::optional<std::string> x_auth;
  } cases[] = {
      {{{"Authorization", "Bearer abc"}}, "abc", std::nullopt},
      {{{"authorization", "  bearer   abc  "}, {"X-Auth", " t "}}, "abc", "t"},
      {{{"Authorization", "Basic abc"}}, std::nullopt, std::nullopt},
      {{{"Authorization", "Bearer "}, {"x-auth", "  "}}, std::nullopt, std::nullopt},
      {{{"Authorization", "BEARER abc"}, {"x-auth", "t\xc3\xa9"}}, std::nullopt, std::nullopt},
      {{{"Authorization", "Bearer \xc3\xa9"}, {"x-auth", "a\tb"}}, std::nullopt, "a\tb"},
      {{}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.empty() ? "none" : c.headers.front().second);
    EXPECT_EQ(bearer_token_from_headers(c.headers), c.bearer);
    EXPECT_EQ(x_auth_from_headers(c.headers), c.x_auth);
  }
}

}  // namespace
}  // namespace zelt::server
