#include "ai/sandbox/browser_container.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "ai/sandbox/testing/fake_program.hpp"
#include "base/process.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::sandbox {
namespace {

using zelt::testing::ScopedEnv;

constexpr const char* kStartScript =
    "PW=\"${PELORA_BROWSER_PLAYWRIGHT_PATH:-/usr/local/lib/node_modules/playwright}\"; mkdir -p /app/node_modules && "
    "cp /helper/browser-playwright.mjs /app/browser-playwright.mjs && ln -sfn \"$PW\" /app/node_modules/playwright && "
    "exec node /app/browser-playwright.mjs";

class BrowserContainerTest : public ::testing::Test {
 protected:
  BrowserContainerTest() { settings_.container_image = " registry.local:5000/team/browser:1.2 "; }

  std::vector<std::string> expected_arguments(const std::string& name, const std::vector<std::string>& extra_env,
                                              const std::string& module_folder = "/usr/local/lib/node_modules") {
    const std::string out = std::filesystem::canonical(*browser_output_folder()).string();
    std::vector<std::string> args = {"run", "--rm", "-i", "--name", name, "--network", "bridge", "--cap-drop", "ALL",
                                     "--security-opt", "no-new-privileges", "--pids-limit", "512", "--memory", "1g",
                                     "--cpus", "1", "--read-only", "--tmpfs",
                                     "/tmp:rw,nosuid,nodev,size=512m,mode=1777", "--tmpfs",
                                     "/app:rw,nosuid,nodev,size=32m,mode=1777", "-v",
                                     "/opt/helper.mjs:/helper/browser-playwright.mjs:ro", "-v", out + ":" + out + ":rw",
                                     "-w", "/app", "-e", "HEADLESS=1", "-e", "PELORA_BROWSER_CONTAINER=1", "-e",
                                     "TMPDIR=" + out, "-e", "NODE_PATH=" + module_folder};
    for (const auto& e : extra_env) args.insert(args.end(), {"-e", e});
    args.insert(args.end(), {"registry.local:5000/team/browser:1.2", "sh", "-lc", kStartScript});
    return args;
  }

  config::BrowserSettings settings_;
  sandbox::testing::FakePrograms fakes_;
  ScopedEnv path_{"PATH", fakes_.path_value()};
  ScopedEnv locale_{"BROWSER_LOCALE", std::nullopt};
  ScopedEnv playwright_{"PELORA_BROWSER_PLAYWRIGHT_PATH", std::nullopt};
  ScopedEnv node_path_{"PELORA_BROWSER_NODE_PATH", std::nullopt};
};

TEST_F(BrowserContainerTest, ContainerModeNeedsAValidImageAndDockerOnPath) {
  EXPECT_FALSE(browser_container_available(settings_));  // no docker yet
  fakes_.install("docker");
  const struct {
    const char* image;
    bool available;
  } cases[] = {
      {" registry.local:5000/team/browser:1.2 ", true},
      {"a+b_c-d.e", true},
      {"browser@sha256:abc", false},
      {"my image", false},
      {"  ", false},
      {"bröwser", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    config::BrowserSettings s;
    s.container_image = c.image;
    EXPECT_EQ(browser_container_available(s), c.available);
  }
}

TEST_F(BrowserContainerTest, CommandHasTheLockedDownArguments) {
  fakes_.install("docker");
  auto built = build_container_command(settings_, "/opt/helper.mjs");
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_TRUE(built->name.starts_with(fmt::format("pelora-browser-{}-", ::getpid()))) << built->name;
  EXPECT_EQ(built->command.program, (fakes_.folder() / "docker").string());
  EXPECT_EQ(built->command.arguments, expected_arguments(built->name, {}));

  // The optional variables come after NODE_PATH; a blank module folder keeps the default.
  ScopedEnv locale("BROWSER_LOCALE", "zh-CN");
  ScopedEnv playwright("PELORA_BROWSER_PLAYWRIGHT_PATH", "/pw");
  ScopedEnv node_blank("PELORA_BROWSER_NODE_PATH", "   ");
  auto second = build_container_command(settings_, "/opt/helper.mjs");
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->name, built->name);
  EXPECT_EQ(second->command.arguments,
            expected_arguments(second->name, {"BROWSER_LOCALE=zh-CN", "PELORA_BROWSER_PLAYWRIGHT_PATH=/pw"}));
  ScopedEnv node_path("PELORA_BROWSER_NODE_PATH", " /modules");
  auto third = build_container_command(settings_, "/opt/helper.mjs");
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->command.arguments,
            expected_arguments(third->name, {"BROWSER_LOCALE=zh-CN", "PELORA_BROWSER_PLAYWRIGHT_PATH=/pw"}, " /modules"));
}

TEST_F(BrowserContainerTest, DockerClientSeesOnlyItsOwnVariables) {
  fakes_.install("docker");
  ScopedEnv host("DOCKER_HOST", "unix:///run/fake.sock");
  ScopedEnv secret("OPENAI_API_KEY", "sk-not-for-docker");
  auto built = build_container_command(settings_, "/opt/helper.mjs");
  ASSERT_TRUE(built.has_value());
  EXPECT_TRUE(built->command.clear_environment);
  ASSERT_TRUE(base::run_captured(built->command).has_value());
  const std::string env = fakes_.environment("docker");
  EXPECT_NE(env.find("DOCKER_HOST=unix:///run/fake.sock"), std::string::npos);
  EXPECT_NE(env.find("PATH=" + fakes_.path_value()), std::string::npos);
  EXPECT_EQ(env.find("OPENAI_API_KEY"), std::string::npos);
  EXPECT_EQ(env.find("HOME="), std::string::npos);

  remove_browser_container(built->name);
  EXPECT_EQ(fakes_.arguments("docker"), (std::vector<std::string>{"rm", "-f", built->name}));
  EXPECT_EQ(fakes_.environment("docker").find("OPENAI_API_KEY"), std::string::npos);
}

}  // namespace
}  // namespace zelt::sandbox
