// The terminal backend settings on both roads and through every writer: the whole-record default
// with its image against the empty image of a present record, the enumerations, and the errors.
#include "ai/config/terminal_backend_settings.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

TEST(TerminalBackendSettings, PresentRecordHasNoImageWhileTheRecordDefaultHasOne) {
  TerminalBackendSettings present = default_terminal_backend_settings();
  present.docker_image = "";
  for (const char* text : {"{}", "[]", R"({"extra": {"nested": [1, 2, {"x": null}]}})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_both<TerminalBackendSettings>(text), present);
  }
  const TerminalBackendSettings whole = default_terminal_backend_settings();
  EXPECT_EQ(whole.docker_image, "ubuntu:22.04");
  EXPECT_EQ(whole.backend, TerminalBackend::Local);
  EXPECT_TRUE(whole.docker_sandbox);
  EXPECT_FALSE(whole.delegation_docker);
  EXPECT_EQ(whole.os_sandbox, OsSandboxMode::Auto);
  EXPECT_FALSE(whole.os_sandbox_allow_network);
  EXPECT_FALSE(whole.require_full_sandbox);
  EXPECT_TRUE(whole.bare_binary_allowlist);
  EXPECT_TRUE(whole.bare_binary_extra.empty());

  const TerminalBackendSettings docker = read_both<TerminalBackendSettings>(R"({"backend": {"docker": null}})");
  EXPECT_EQ(docker.backend, TerminalBackend::Docker);
  EXPECT_EQ(docker.docker_image, "");
}

TEST(TerminalBackendSettings, ReadsEveryField) {
  const TerminalBackendSettings s = read_both<TerminalBackendSettings>(
      R"({"backend": "ssh", "docker_image": "alpine:3", "ssh_target": "me@host", "ssh_workdir": "/srv",)"
      R"( "docker_sandbox": false, "delegation_docker": true, "os_sandbox": "off", "os_sandbox_allow_network": true,)"
      R"( "require_full_sandbox": true, "bare_binary_allowlist": false, "bare_binary_extra": ["git", "git"]})");
  const TerminalBackendSettings expected{.backend = TerminalBackend::Ssh,
                                         .docker_image = "alpine:3",
                                         .ssh_target = "me@host",
                                         .ssh_workdir = "/srv",
                                         .docker_sandbox = false,
                                         .delegation_docker = true,
                                         .os_sandbox = OsSandboxMode::Off,
                                         .os_sandbox_allow_network = true,
                                         .require_full_sandbox = true,
                                         .bare_binary_allowlist = false,
                                         .bare_binary_extra = {"git", "git"}};
  EXPECT_EQ(s, expected);
  EXPECT_TRUE(read_both<TerminalBackendSettings>(R"({"bare_binary_extra": []})").bare_binary_extra.empty());
}

TEST(TerminalBackendSettings, ErrorsNameTheValueAndTheExpectation) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"backend": "wsl"})", "unknown variant `wsl`, expected one of `local`, `docker`, `ssh`"},
      {R"({"backend": "Docker"})", "unknown variant `Docker`, expected one of `local`, `docker`, `ssh`"},
      {R"({"os_sandbox": "On"})", "unknown variant `On`, expected one of `auto`, `on`, `off`"},
      {R"({"bare_binary_extra": "git"})", "invalid type: string \"git\", expected a sequence"},
      {R"({"bare_binary_extra": [null]})", "invalid type: null, expected a string"},
      {R"({"docker_image": null})", "invalid type: null, expected a string"},
      {R"({"ssh_target": 22})", "invalid type: integer `22`, expected a string"},
      {R"({"docker_sandbox": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"("local")", "invalid type: string \"local\", expected struct TerminalBackendSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<TerminalBackendSettings>(c.text), c.error);
  }
  const char* twelve = R"(["local","","","",true,false,"auto",false,false,true,[],1])";
  EXPECT_EQ(testing::read_value<TerminalBackendSettings>(twelve).error().message,
            "invalid length 12, expected fewer elements in array");
  EXPECT_FALSE(testing::read_text<TerminalBackendSettings>(twelve));
  auto twice = testing::read_text<TerminalBackendSettings>(R"({"os_sandbox": "on", "os_sandbox": "on"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message.rfind("duplicate field `os_sandbox` at line 1", 0), 0u) << twice.error().message;
}

TEST(TerminalBackendSettings, WritesAllElevenKeysAndRoundTripsAnEmptyImage) {
  EXPECT_EQ(record::to_text_compact(default_terminal_backend_settings()),
            R"({"backend":"local","docker_image":"ubuntu:22.04","ssh_target":"","ssh_workdir":"",)"
            R"("docker_sandbox":true,"delegation_docker":false,"os_sandbox":"auto","os_sandbox_allow_network":false,)"
            R"("require_full_sandbox":false,"bare_binary_allowlist":true,"bare_binary_extra":[]})");
  TerminalBackendSettings s;
  s.docker_image = "";
  s.backend = TerminalBackend::Docker;
  s.os_sandbox = OsSandboxMode::On;
  s.bare_binary_extra = {"rg", "fd"};
  expect_round_trips(s);
  expect_round_trips(default_terminal_backend_settings());
  EXPECT_EQ(record::to_json(s).size(), 11u);
}

}  // namespace
}  // namespace zelt::config
