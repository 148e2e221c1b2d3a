// The memory API of `zelt-agent serve` through the real binaries: a second process whose memory
// backend is the server (`memory.store_backend` "zelt_agent") reads the server's store through
// it, and the API's refusals reach the wire as they are.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

constexpr const char* kAdminToken = "memory-admin";

class MemoryApi : public Serve {
 protected:
  void serve() {
    bind_ = "127.0.0.1:" + std::to_string(free_loopback_port());
    ASSERT_NO_FATAL_FAILURE(start({"--bind", bind_, "--admin-token", kAdminToken}, base()));
  }
  std::string base() const { return "http://" + bind_; }
  std::string bind_;
};

TEST_F(MemoryApi, ASecondProcessReadsTheServersStoreThroughTheApi) {
  ASSERT_NO_FATAL_FAILURE(serve());
  const json chunk = {{"project_id", "p"}, {"path", "a.cpp"}, {"line_start", 1}, {"line_end", 2},
                      {"content", "int main() {}"}, {"mtime", 1}, {"content_hash", "h"}};
  const auto upserted = post_json(base() + "/api/memory/upsert-chunk", chunk.dump(), {{"X-Auth", kAdminToken}});
  ASSERT_TRUE(upserted);
  ASSERT_EQ(upserted->status, 200) << upserted->body;

  // The client has a data directory of its own: its counts can only come from the server.
  TempDir client_dir;
  std::map<std::string, std::string> client_env = env();
  client_env["ZELT_DATA_DIR"] = client_dir.path().string();
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"memory.enabled", "true"},
           {"memory.store_backend", "zelt_agent"},
           {"memory.remote_base_url", base()},
           {"memory.remote_admin_token", kAdminToken}}) {
    const RunResult set = agent({"config", "set", key, value}, client_env);
    ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
  }
  const RunResult doctor = agent({"config", "doctor"}, client_env);
  EXPECT_NE(doctor.out.find("✓ 记忆库: 1 块 · 0 外置"), std::string::npos) << doctor.out << doctor.err;

  // A wrong token is refused after the body was read, in every language the same.
  const auto refused = post_json(base() + "/api/memory/search", R"({"query":"x","top_k":1})",
                                 {{"X-Auth", "wrong"}, {"Accept-Language", "zh-CN"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body, R"({"error":"unauthorized","ok":false})");
  const auto malformed = post_json(base() + "/api/memory/search", R"({"query":"x"})");
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->status, 422);
}

}  // namespace
}  // namespace zelt::testing
