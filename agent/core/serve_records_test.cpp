#include "agent/core/serve_records.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/paths.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::core {
namespace {
using zelt::testing::write_file;

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test starts without the three records.
class ServeRecords : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    fs::remove(launch_file());
    remove_serve_runtime_files();
  }
  static fs::path launch_file() { return base::data_path("zelt-agent.serve.json"); }
  // Sets the three records; nothing means no file.
  static void records(std::optional<std::string> bind_file, std::optional<std::string> launch) {
    clear();
    if (bind_file) write_file(bind_file_path(), *bind_file);
    if (launch) write_file(launch_file(), *launch);
  }
};

TEST_F(ServeRecords, ResolveTheBindByTheRecordsInOrder) {
  const struct {
    const char* name;
    std::optional<std::string> bind_file;
    std::optional<std::string> launch;
    const char* bind;
  } cases[] = {
      {"nothing recorded", std::nullopt, std::nullopt, "127.0.0.1:9876"},
      {"the bind file", " 127.0.0.1:1 \n", R"({"bind":"127.0.0.1:2"})", "127.0.0.1:1"},
      {"a blank bind file", " \n", R"({"bind":" 127.0.0.1:2 "})", "127.0.0.1:2"},
      {"an unreadable record", std::nullopt, R"({"bind":"127.0.0.1:2","bind":"x"})", "127.0.0.1:9876"},
      {"text after the record", std::nullopt, R"({"bind":"127.0.0.1:2"} x)", "127.0.0.1:9876"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    records(c.bind_file, c.launch);
    EXPECT_EQ(resolve_serve_bind(), c.bind);
    EXPECT_EQ(normalize_bind_arg(" 127.0.0.1:9876 "), c.bind) << "the default bind given is like none";
    EXPECT_EQ(normalize_bind_arg(""), c.bind);
    EXPECT_EQ(normalize_bind_arg(" 10.0.0.1:5 "), "10.0.0.1:5");
  }
}

TEST_F(ServeRecords, ChooseTheSchemeFromTheRecord) {
  const struct {
    const char* launch;
    const char* bind;
    const char* base;
  } cases[] = {
      {R"({"bind":"","tls_cert":"c","tls_key":"k"})", "127.0.0.1:1", "https://127.0.0.1:1"},
      {R"({"bind":"127.0.0.1:1","tls_cert":"c","tls_key":"k"})", " 127.0.0.1:1 ", "https://127.0.0.1:1"},
      {R"({"bind":"127.0.0.1:2","tls_cert":"c","tls_key":"k"})", "127.0.0.1:1", "http://127.0.0.1:1"},
      {R"({"bind":"127.0.0.1:1","tls_cert":"c"})", "127.0.0.1:1", "http://127.0.0.1:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.launch);
    records(std::nullopt, std::string(c.launch));
    EXPECT_EQ(serve_base_url(c.bind), c.base);
    EXPECT_EQ(serve_admin_url(c.bind), std::string(c.base) + "/admin");
  }
}

TEST_F(ServeRecords, WriteTheLaunchRecordAndTheProcessFilesInTheirForms) {
  ServeLaunch launch;
  launch.bind = "127.0.0.1:9";
  launch.tls_cert = "/c.pem";
  ASSERT_TRUE(write_serve_launch(launch));
  EXPECT_EQ(read_all(launch_file()),
            "{\n  \"bind\": \"127.0.0.1:9\",\n  \"tls_cert\": \"/c.pem\",\n  \"tls_key\": null,\n  \"tls_client_ca\": null,\n"
            "  \"no_openai_gateway\": false\n}");
  EXPECT_EQ(read_serve_launch(), launch);

  ASSERT_TRUE(write_pid_file(4120, " [::1]:9 "));
  EXPECT_EQ(read_all(pid_file_path()), "4120");
  EXPECT_EQ(read_all(bind_file_path()), "[::1]:9");
  remove_serve_runtime_files();
  EXPECT_FALSE(fs::exists(pid_file_path()));
  EXPECT_FALSE(fs::exists(bind_file_path()));
  EXPECT_TRUE(fs::exists(launch_file()));
}

TEST_F(ServeRecords, ReadThePidFileStrictly) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> pid;
  } cases[] = {
      {"123", 123u}, {" 123\n", 123u}, {"+123", 123u}, {"++1", std::nullopt}, {"-1", std::nullopt},
      {"12a", std::nullopt}, {"99999999999", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(pid_file_path(), c.text);
    EXPECT_EQ(read_pid_file(), c.pid);
  }
}

TEST(HealthProbe, NothingListeningOrNoUrlIsFalse) {
  EXPECT_FALSE(probe_health_url("not a url", std::chrono::milliseconds(500)));
  EXPECT_FALSE(probe_health("127.0.0.1:1", false, std::chrono::milliseconds(500)));
}

}  // namespace
}  // namespace zelt::core
