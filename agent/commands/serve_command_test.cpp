#include "agent/commands/serve_command.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/paths.hpp"

namespace zelt::commands {
namespace {

namespace fs = std::filesystem;
using Path = std::optional<fs::path>;
using Text = std::optional<std::string>;

TEST(BuildServeLaunch, KeepsTheRecordedTlsForTheSameAddressUntilNoTls) {
  const char* const recorded =
      R"({"bind":"127.0.0.1:1","tls_cert":"/c.pem","tls_key":"/c.key","tls_client_ca":"/ca.pem","no_openai_gateway":true})";
  const struct {
    const char* name;
    const char* record;  // "" for none
    const char* bind;
    Path cert, key, ca;
    bool no_tls, no_gateway;
    core::ServeLaunch expected;
  } cases[] = {
      {"same address takes the record", recorded, " 127.0.0.1:1 ", {}, {}, {}, false, false,
       {"127.0.0.1:1", Text("/c.pem"), Text("/c.key"), Text("/ca.pem"), true}},
      {"--no-tls drops every file", recorded, "127.0.0.1:1", {}, {}, {}, true, false,
       {"127.0.0.1:1", {}, {}, {}, true}},
      {"another address takes nothing", recorded, "127.0.0.1:2", {}, {}, {}, false, false,
       {"127.0.0.1:2", {}, {}, {}, false}},
      {"given files replace all three", recorded, "127.0.0.1:1", {}, {}, Path("/other-ca.pem"), false, false,
       {"127.0.0.1:1", {}, {}, Text("/other-ca.pem"), true}},
      {"an empty recorded bind is the same address", R"({"bind":"","tls_cert":"/c.pem","tls_key":"/c.key"})",
       "10.0.0.1:5", {}, {}, {}, false, true, {"10.0.0.1:5", Text("/c.pem"), Text("/c.key"), {}, true}},
      {"a certificate without a key is not kept", R"({"bind":"127.0.0.1:1","tls_cert":"/c.pem"})", "127.0.0.1:1", {}, {},
       {}, false, false, {"127.0.0.1:1", {}, {}, {}, false}},
      {"no record", "", "127.0.0.1:1", Path("/a.pem"), Path("/a.key"), {}, false, false,
       {"127.0.0.1:1", Text("/a.pem"), Text("/a.key"), {}, false}},
  };
  const fs::path file = base::data_path("zelt-agent.serve.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (*c.record != '\0') {
      fs::create_directories(file.parent_path());
      std::ofstream(file) << c.record;
    }
    EXPECT_EQ(build_serve_launch(c.bind, c.cert, c.key, c.ca, c.no_tls, c.no_gateway), c.expected);
  }
  fs::remove(file);
}

}  // namespace
}  // namespace zelt::commands
