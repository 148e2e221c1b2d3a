// A whole automatic update of a running `serve` through the real binary: a signed manifest and a
// package from a scripted update server on 127.0.0.1, the installation into the version store, and
// the same process becoming the new version after the server's graceful shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/core/update/update_test_support.hpp"
#include "base/hash.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/record/record.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using ::testing::HasSubstr;

class ServeUpdate : public Serve {
 protected:
  fs::path state_dir() const { return data_dir() / "update" / "zelt-agent"; }
  // Beside the data directory: what the new version writes when it starts.
  fs::path started_file() const { return data_dir().parent_path() / (data_dir().filename().string() + ".started"); }
};

TEST_F(ServeUpdate, ASignedReleaseIsInstalledAndTheServerHandsOverToIt) {
  core::testing::TestReleaseKey key;
  ScriptedHttpServer updates;
  // The new version: a program named like this one that notes how it was started.
  const std::string program =
      "#!/bin/sh\n{ echo \"no-reexec=$ZELT_AGENT_NO_REEXEC\"; for a in \"$@\"; do echo \"[$a]\"; done; } >> \"$STARTED\"\n";
  const std::string package = core::testing::zip_of("zelt-agent", program);
  core::UpdateManifest m;
  m.version = "1.0.21";
  m.channel = "stable";
  m.platform = "linux";
  m.full = core::FullPackage{updates.url("/zelt-agent-1.0.21.zip"), base::sha256_hex_full(package), package.size()};
  updates.push(ScriptedResponse::json(200, record::to_text_compact(key.signed_copy(m))));
  updates.push(ScriptedResponse::text(200, package, "application/zip"));

  extra_env_ = {{"PELORA_UPDATE_PUBLIC_KEY", key.public_hex()},
                {"PELORA_UPDATE_MANIFEST_URL", updates.url("/manifest.json")},
                {"ZELT_AUTO_UPDATE_WAIT_MS", "100"},
                {"PELORA_INSTALL_ROOT", (data_dir() / "install-root").string()},
                {"XDG_DATA_HOME", (data_dir() / "data-home").string()},
                {"PELORA_TELEMETRY_DISABLED", "1"},
                {"STARTED", started_file().string()}};
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind}, "http://" + bind));
  const int pid = server_->pid();

  // The server ends by itself: its process then is the new version, which notes its start.
  auto ended = server_->wait(60s);
  ASSERT_TRUE(ended && *ended) << read_all(output_);
  ASSERT_TRUE((*ended)->code);
  EXPECT_EQ(*(*ended)->code, 0);
  const std::string output = read_all(output_);
  EXPECT_EQ(read_all(started_file()), "no-reexec=1\n[serve]\n[--bind]\n[" + bind + "]\n") << output;

  const fs::path version = state_dir() / "versions" / "1.0.21";
  EXPECT_EQ(read_all(version / "zelt-agent"), program);
  EXPECT_EQ(read_all(state_dir() / "current"), version.string());
  EXPECT_THAT(read_all(state_dir() / "pending.json"), HasSubstr("\"version\":\"1.0.21\""));
  EXPECT_EQ(read_all(state_dir() / "restart_pending"), "1");
  EXPECT_FALSE(fs::exists(state_dir() / "ready.json"));
  // The process that took the new image in place left its id for the restart shell.
  EXPECT_EQ(read_all(state_dir() / "switched_in_place"), std::to_string(pid));
  EXPECT_THAT(output, HasSubstr("[update] 启动自检：切换到 " + fs::canonical(version / "zelt-agent").string()));
  // The server shut down before the switch: its records are gone.
  EXPECT_FALSE(fs::exists(data_dir() / "zelt-agent.pid"));
  ASSERT_EQ(updates.requests().size(), 2u);
  EXPECT_THAT(updates.requests()[0].target, HasSubstr("/manifest.json?"));
  EXPECT_EQ(updates.requests()[1].target, "/zelt-agent-1.0.21.zip");
}

}  // namespace
}  // namespace zelt::testing
