#include "ai/permissions/tool_isolation.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "ai/sandbox/browser_container.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"
#include "base/process_command.hpp"

namespace zelt::permissions {
namespace {

namespace fs = std::filesystem;
using zelt::testing::ScopedEnv;
using zelt::testing::ScopedTempDir;

void write_script(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), 0755);
}

// A fake `docker` on a private PATH: it writes its arguments one per line to FAKE_DOCKER_LOG,
// optionally creates FAKE_DOCKER_TOUCH, and either plays FAKE_DOCKER_OUT / _ERR / _EXIT or, with
// FAKE_DOCKER_RUN set, runs its last argument (the container's inner command) with bash in
// FAKE_DOCKER_CWD, where a fake `curl` prints the arguments it got.
class ToolIsolationTest : public ::testing::Test {
 protected:
  ToolIsolationTest()
      : path_("PATH", (dir_ / "bin").string()), log_("FAKE_DOCKER_LOG", (dir_ / "args.txt").string()) {
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "inner");
    fs::create_directories(dir_ / "work");
    write_script(dir_ / "bin" / "docker",
                 "#!/bin/sh\n"
                 ": > \"$FAKE_DOCKER_LOG\"\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$FAKE_DOCKER_LOG\"; done\n"
                 "if [ -n \"$FAKE_DOCKER_TOUCH\" ]; then : > \"$FAKE_DOCKER_TOUCH\"; fi\n"
                 "if [ -n \"$FAKE_DOCKER_RUN\" ]; then\n"
                 "  for last; do :; done\n"
                 "  cd \"$FAKE_DOCKER_CWD\" && PATH=\"$FAKE_DOCKER_INNER_PATH\" /bin/bash -c \"$last\"\n"
                 "  exit $?\n"
                 "fi\n"
                 "printf '%s' \"$FAKE_DOCKER_OUT\"\n"
                 "printf '%s' \"$FAKE_DOCKER_ERR\" >&2\n"
                 "exit ${FAKE_DOCKER_EXIT:-0}\n");
    write_script(dir_ / "inner" / "curl", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    config_.task.terminal.docker_image = "team/img:1.2";
    config_.task.terminal.docker_sandbox = false;
  }
  void without_docker() { fs::remove(dir_ / "bin" / "docker"); }
  std::vector<std::string> docker_args() const {
    std::ifstream in(dir_ / "args.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  ScopedTempDir dir_;
  ScopedEnv path_;
  ScopedEnv log_;
  config::AiConfig config_;
};

TEST_F(ToolIsolationTest, ThePolicyTable) {
  const std::string missing_docker =
      "task.non_shell_container=on（或 High DoD/无人值守）要求 fetch_url 在容器内执行，但找不到 docker。请安装 Docker，或设 "
      "task.non_shell_container=off。";
  const std::string no_container_path =
      "task.non_shell_container=on（或 High DoD/无人值守）禁止宿主进程执行 computer（尚无容器路径）。请改用只读替代、设 "
      "non_shell_container=off，或等待容器化实现。";
  const std::string browser =
      "task.non_shell_container=on（或 High DoD/无人值守）要求 browser 在容器内执行；请配置 "
      "browser.container_image（含 Node+Playwright+Chromium），或设 non_shell_container=off。";
  using M = config::NonShellContainerMode;
  const struct {
    const char* name;
    M mode;
    bool full_sandbox, docker_sandbox, docker_backend, dod_high, docker;
    std::string image;
    const char* tool;
    std::optional<std::string> expected;
  } cases[] = {
      {"auto, nothing asks for it", M::Auto, false, false, false, false, true, "", "computer", std::nullopt},
      // The defaults of an installation (the docker sandbox on, the local shell): nothing asks.
      {"auto, docker sandbox alone", M::Auto, false, true, false, false, false, "", "mcp_call", std::nullopt},
      {"auto, docker sandbox with the docker shell", M::Auto, false, true, true, false, false, "", "computer",
       no_container_path},
      {"on, docker sandbox alone", M::On, false, true, false, false, false, "", "mcp_call",
       "task.non_shell_container=on（或 High DoD/无人值守）禁止宿主进程执行 mcp_call（尚无容器路径）。请改用只读替代、设 "
       "non_shell_container=off，或等待容器化实现。"},
      {"auto, docker shell", M::Auto, false, false, true, false, false, "", "capture_screen",
       "task.non_shell_container=on（或 High DoD/无人值守）禁止宿主进程执行 capture_screen（尚无容器路径）。请改用只读替代、设 "
       "non_shell_container=off，或等待容器化实现。"},
      {"auto, high DoD", M::Auto, false, false, false, true, false, "", "fetch_url", missing_docker},
      {"on, no docker", M::On, false, false, false, false, false, "", "fetch_url", missing_docker},
      {"on, docker", M::On, false, false, false, false, true, "", "fetch_url", std::nullopt},
      {"on, computer", M::On, false, false, false, false, true, "", "computer", no_container_path},
      {"on, browser without image", M::On, false, false, false, false, true, "", "browser", browser},
      {"on, browser image with a blank", M::On, false, false, false, false, true, "my img", "browser", browser},
      {"on, browser without docker", M::On, false, false, false, false, false, "pw:1", "browser", browser},
      {"on, browser ready", M::On, false, false, false, false, true, "pw:1", "browser", std::nullopt},
      {"off", M::Off, false, true, true, true, false, "", "computer", std::nullopt},
      {"off but a full sandbox", M::Off, true, false, false, false, false, "", "computer", no_container_path},
      {"a tool outside the policy", M::On, true, false, false, false, false, "", "read_file", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.docker)
      write_script(dir_ / "bin" / "docker", "#!/bin/sh\nexit 0\n");
    else
      without_docker();
    auto config = config_;
    config.task.non_shell_container = c.mode;
    config.task.terminal.require_full_sandbox = c.full_sandbox;
    config.task.terminal.docker_sandbox = c.docker_sandbox;
    config.task.terminal.backend = c.docker_backend ? config::TerminalBackend::Docker : config::TerminalBackend::Local;
    config.task.completion_criteria.level = c.dod_high ? config::DodLevel::High : config::DodLevel::Medium;
    config.browser.container_image = c.image;
    EXPECT_EQ(check_non_shell_container_policy(config, c.tool), c.expected);
    EXPECT_EQ(should_use_container(config, c.tool),
              non_shell_container_required(config) && c.docker && std::string_view(c.tool) == "fetch_url");
  }
}

TEST_F(ToolIsolationTest, AutoWithDockerLogsThatTheContainerPathIsPreferred) {
  log::ensure_log_initialized();
  const auto before = log::testing::read_file(log::current_log_path()).size();
  EXPECT_EQ(check_non_shell_container_policy(config_, "fetch_url"), std::nullopt);
  EXPECT_FALSE(should_use_container(config_, "fetch_url"));  // plain auto: not required
  EXPECT_NE(log::testing::read_file(log::current_log_path()).substr(before).find("fetch_url：auto 且 Docker 可用，优先容器路径"),
            std::string::npos);
}

TEST_F(ToolIsolationTest, HelpersOfTheContainerPaths) {
  EXPECT_EQ(base::sh_single_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(base::sh_single_quote(""), "''");
  EXPECT_TRUE(sandbox::is_valid_image_reference(" team/img:1.2 "));
  EXPECT_TRUE(sandbox::is_valid_image_reference("a+b_c-d.e"));
  EXPECT_FALSE(sandbox::is_valid_image_reference("my img"));
  EXPECT_FALSE(sandbox::is_valid_image_reference("img;rm"));
  EXPECT_FALSE(sandbox::is_valid_image_reference("  "));
  for (const char* tool : {"browser", "mcp_call", "computer", "fetch_url", "copy_website", "download_file", "capture_screen"})
    EXPECT_TRUE(uses_host_process(tool)) << tool;
  EXPECT_FALSE(uses_host_process("run_shell_command"));
}

TEST_F(ToolIsolationTest, FetchRunsCurlInALockedDownContainer) {
  ScopedEnv out("FAKE_DOCKER_OUT", std::string(150, 'x'));
  const auto body = fetch_url_in_container(config_, "https://example.test/a", 100);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, std::string(100, 'x') + "\n…(已截断)");
  EXPECT_EQ(docker_args(), (std::vector<std::string>{
                               "run", "--rm", "-i", "--network", "bridge", "--cap-drop", "ALL", "--security-opt",
                               "no-new-privileges", "--read-only", "--tmpfs", "/tmp:rw,nosuid,nodev,size=64m",
                               "--pids-limit", "64", "team/img:1.2", "bash", "-lc",
                               "curl -fsSL --max-time 20 --max-filesize 1024 'https://example.test/a'"}));
}

TEST_F(ToolIsolationTest, FetchCutsOnACharacterBoundaryAndReportsFailures) {
  {
    ScopedEnv out("FAKE_DOCKER_OUT", "ab中");  // the cut at 3 bytes falls inside 中
    const auto body = fetch_url_in_container(config_, "http://example.test/", 3);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "ab\n…(已截断)");
  }
  {
    ScopedEnv code("FAKE_DOCKER_EXIT", "7");
    ScopedEnv err("FAKE_DOCKER_ERR", std::string(500, 'e'));
    const auto body = fetch_url_in_container(config_, "https://example.test/", 262144);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), "容器 fetch 失败（status=Some(7)）: " + std::string(400, 'e'));
  }
}

TEST_F(ToolIsolationTest, FetchChecksInOrder) {
  auto no_image = config_;
  no_image.task.terminal.docker_image = "bad image";
  const struct {
    std::string url;
    const config::AiConfig* config;
    std::string error;
  } cases[] = {
      {"ftp://example.test/", &no_image, "仅支持 http/https"},
      {"https://example.test/" + std::string(2049 - 21, 'a'), &no_image, "URL 过长"},
      {"https://example.test/", &no_image, "terminal.docker_image 未配置或含非法字符"},
      {"https://example.test/'x", &config_, "URL 含非法字符"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto body = fetch_url_in_container(*c.config, c.url, 100);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), c.error);
  }
  EXPECT_TRUE(fetch_url_in_container(config_, "https://example.test/" + std::string(2048 - 21, 'a'), 100));
  without_docker();
  const auto body = fetch_url_in_container(config_, "https://example.test/", 100);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().rfind("启动 docker 失败: ", 0), 0u) << body.error();
}

TEST_F(ToolIsolationTest, TheUrlIsDataOnTheHostAndInTheContainer) {
  ScopedEnv run("FAKE_DOCKER_RUN", "1");
  ScopedEnv cwd("FAKE_DOCKER_CWD", (dir_ / "work").string());
  ScopedEnv inner("FAKE_DOCKER_INNER_PATH", (dir_ / "inner").string() + ":/usr/bin:/bin");
  const std::string url = "https://example.test/$(touch pwned)`touch pwned2`$HOME";
  const auto body = fetch_url_in_container(config_, url, 4096);
  ASSERT_TRUE(body) << body.error();
  EXPECT_NE(body->find("[" + url + "]"), std::string::npos) << *body;
  EXPECT_FALSE(fs::exists(dir_ / "work" / "pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "work" / "pwned2"));
  EXPECT_TRUE(fs::is_empty(dir_ / "work"));
}

TEST_F(ToolIsolationTest, Download) {
  const auto target = dir_ / "dl" / "sub" / "file.bin";
  {
    SCOPED_TRACE("exit 0 without the file");
    const auto done = download_in_container(config_, "https://example.test/f", target);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "容器下载未生成目标文件");
    const auto mount = fs::canonical(dir_ / "dl" / "sub").string();
    EXPECT_EQ(docker_args(), (std::vector<std::string>{
                                 "run", "--rm", "-i", "--network", "bridge", "--cap-drop", "ALL", "--security-opt",
                                 "no-new-privileges", "--pids-limit", "64", "-v", mount + ":/out:rw", "-w", "/out",
                                 "team/img:1.2", "bash", "-lc",
                                 "curl -fsSL --max-time 120 -o '/out/file.bin' 'https://example.test/f'"}));
  }
  {
    SCOPED_TRACE("the file made");
    ScopedEnv touch("FAKE_DOCKER_TOUCH", target.string());
    EXPECT_TRUE(download_in_container(config_, "https://example.test/f", target));
  }
  {
    SCOPED_TRACE("failure");
    ScopedEnv code("FAKE_DOCKER_EXIT", "22");
    ScopedEnv err("FAKE_DOCKER_ERR", "curl: (22) 404");
    const auto done = download_in_container(config_, "https://example.test/f", target);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "容器 download 失败（status=Some(22)）: curl: (22) 404");
  }
  const struct {
    std::string url;
    fs::path target;
    std::string error;
  } refusals[] = {
      {"ftp://example.test/f", target, "仅支持 http/https"},
      {"https://example.test/'f", target, "URL 含非法字符"},
      {"https://example.test/" + std::string(3000, 'a'), "/", "下载目标无父目录"},
      {"https://example.test/f", dir_ / "quoted" / "it's.bin", "非法文件名"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.error);
    const auto done = download_in_container(config_, c.url, c.target);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
  }
  // The folder of a refused file name was made first.
  EXPECT_TRUE(fs::is_directory(dir_ / "quoted"));
}

}  // namespace
}  // namespace zelt::permissions
