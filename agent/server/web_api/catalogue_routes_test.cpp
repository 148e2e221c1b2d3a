#include "agent/server/web_api/catalogue_routes.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/core/update/install_layout.hpp"
#include "agent/server/web_api/self_evolution_routes.hpp"
#include "agent/server/web_api/web_api_server_test.hpp"

namespace zelt::web_api {
namespace {

using nlohmann::json;

class CatalogueRoutes : public testing::WebApiServer {
 protected:
  void SetUp() override { start(WebApiState{"adm", "api"}); }
  void TearDown() override {
    install_self_evolution_services({});
    std::error_code ec;
    std::filesystem::remove_all(core::update_state_dir(), ec);
    WebApiServer::TearDown();
  }
  static inline const http::Header kCatalogueAdmin{"x-auth", "adm"};
};

TEST_F(CatalogueRoutes, VersionsAreTheStoresFoldersInByteOrder) {
  EXPECT_EQ(get("/api/update/versions", {kCatalogueAdmin}).body, R"({"current":"","ok":true,"versions":[]})");
  EXPECT_EQ(get("/api/update/versions").status, 401);
  for (const char* name : {"1.9.0", "1.10.0", "current"}) std::filesystem::create_directories(core::versions_dir() / name);
  std::ofstream(core::versions_dir() / "notes.txt") << "x";
  ASSERT_TRUE(core::set_current_version(core::versions_dir() / "1.9.0"));
  const json versions = body_of(get("/api/update/versions", {kCatalogueAdmin}));
  EXPECT_EQ(versions["versions"], json::array({"1.10.0", "1.9.0"}));
  EXPECT_EQ(versions["current"], (core::versions_dir() / "1.9.0").string());
}

TEST_F(CatalogueRoutes, TheCataloguesAreAdminLevelAndPassTheServicesAnswer) {
  for (const char* path : {"/api/usage", "/api/slash-commands", "/api/task-board"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(get(path).status, 401);
    const auto answer = get(path, {kCatalogueAdmin});
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(body_of(answer).is_object()) << answer.body;
  }
  EXPECT_TRUE(body_of(get("/api/slash-commands", {kCatalogueAdmin}))["commands"].is_array());
  EXPECT_TRUE(body_of(get("/api/task-board", {kCatalogueAdmin})).contains("columns"));
}

TEST_F(CatalogueRoutes, SelfEvolutionListsWithinItsLimitAndChecksTheIdFirst) {
  std::vector<std::size_t> limits;
  install_self_evolution_services(
      {.list_candidates = [&limits](std::size_t limit) -> std::expected<std::vector<json>, std::string> {
         limits.push_back(limit);
         return std::vector<json>{json{{"id", "c1"}}};
       },
       .list_journal = [](std::size_t) -> std::expected<std::vector<json>, std::string> {
         return std::unexpected(std::string("no journal"));
       },
       .promote = [](std::string_view id) -> std::expected<std::string, std::string> { return "promoted " + std::string(id); },
       .reject = {},
       .rollback = [](std::string_view) -> std::expected<std::string, std::string> {
         return std::unexpected(std::string("nothing to roll back"));
       },
       .run_gate_l2 = [](std::string_view) -> std::expected<std::string, std::string> {
         throw std::runtime_error("gate broke");
       }});
  for (const char* query : {"", "?limit=0", "?limit=500", "?limit=abc", "?limit=-3", "?limit=", "?limit=%2B7"}) {
    SCOPED_TRACE(query);
    const json view = body_of(get(std::string("/api/self_evolution") + query, {kCatalogueAdmin}));
    EXPECT_EQ(view, json::parse(R"({"auto_promote_config":true,"auto_promote_soul":false,"candidates":[{"id":"c1"}],
                                    "enabled":false,"gate_level":"l1","journal":[]})"));
  }
  EXPECT_EQ(limits, (std::vector<std::size_t>{50, 1, 200, 50, 50, 50, 7}));

  const struct {
    json body;
    int status;
    std::string answer;
  } cases[] = {
      {json{{"action", "nope"}}, 400, R"({"error":"Missing candidate id","ok":false})"},
      {json{{"action", "promote"}, {"id", ""}}, 400, R"({"error":"Missing candidate id","ok":false})"},
      {json{{"action", "promote"}, {"id", 5}}, 400, R"({"error":"Missing candidate id","ok":false})"},
      {json{{"action", "Promote"}, {"id", "c1"}}, 400,
       R"x({"error":"Unknown action: Promote (use promote / reject / rollback / l2)","ok":false})x"},
      {json{{"id", "c1"}}, 400, R"x({"error":"Unknown action:  (use promote / reject / rollback / l2)","ok":false})x"},
      {json{{"action", "promote"}, {"id", " c1"}}, 200, R"({"message":"promoted  c1","ok":true})"},
      {json{{"action", "reject"}, {"id", "c1"}}, 400,
       R"({"error":"self-evolution candidates are not available in this build","ok":false})"},
      {json{{"action", "rollback"}, {"id", "c1"}}, 400, R"({"error":"nothing to roll back","ok":false})"},
      {json{{"action", "l2"}, {"id", "c1"}}, 400, R"({"error":"L2 task failed: gate broke","ok":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const auto answer = post("/api/self_evolution", c.body, {kCatalogueAdmin, {"Accept-Language", "en-US"}});
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.answer);
  }
  EXPECT_EQ(post("/api/self_evolution", json{{"action", "promote"}, {"id", "c1"}}).status, 401);
}

}  // namespace
}  // namespace zelt::web_api
