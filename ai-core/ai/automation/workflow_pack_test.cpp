// Workflow packs: zip archives built here with libzip, single files, local paths and addresses on
// a loopback server (named in the allow-list, as a pack server on a private network must be).
#include "ai/automation/workflow_pack.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ai/automation/automation_testing.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/zip_bytes.hpp"

namespace zelt::automation {
namespace {

namespace fs = std::filesystem;

std::string pack_test_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  return zelt::testing::zip_archive_bytes(entries);
}

class WorkflowPackTest : public testing::AutomationTest {
 protected:
  static std::vector<std::string> installed() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tasks::workflows_dir())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WorkflowPackTest, ZipEntriesThatQualifyAreInstalledAndScheduledOnesSynced) {
  const std::string yml = "id: Nightly\nnodes: []\nschedule:\n  cron: \"0 2 * * *\"\n";
  const std::string zip = pack_test_zip({{"docs/", ""},
                                         {"docs/readme.txt", "x"},
                                         {".hidden.yaml", "id: h"},
                                         {"docs/Nightly.YML", yml},
                                         {"中文.yaml", "id: zh"},
                                         {"data.json", "{\"id\":\"d\"}"}});
  const auto report = install_workflow_content(zip, "pack.zip");
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(*report, "已从 zip 安装 3 个工作流：Nightly, --, data");
  EXPECT_EQ(installed(), (std::vector<std::string>{"--.yaml", "Nightly.yaml", "data.json"}));
  EXPECT_EQ(read_file(tasks::workflows_dir() / "Nightly.yaml"), yml);
  EXPECT_TRUE(tasks::find_task_by_id(tasks::load_task_store().tasks, "wf-schedule-Nightly"));
  EXPECT_NE(read_file(base::data_path("ai/exec_audit.jsonl")).find(R"("detail":"zip","kind":"workflow_install","name":"Nightly,--,data")"),
            std::string::npos);
  EXPECT_EQ(list_workflows_json(), R"({"count":3,"workflows":["--","Nightly","data"]})");

  const auto none = install_workflow_content(pack_test_zip({{"a.txt", "id: a"}}), "p.zip");
  EXPECT_EQ(none.error().message, "zip 内无 yaml/json 工作流文件");

  // An entry that unpacks past the bound stops the install; what was written before stays.
  const std::string bomb = pack_test_zip({{"first.yaml", "id: first"}, {"big.yaml", std::string(9 << 20, ' ')}});
  EXPECT_LT(bomb.size(), 1u << 20);
  EXPECT_EQ(install_workflow_content(bomb, "p.zip").error().message, "zip: 条目 `big.yaml` 超过 8 MiB");
  EXPECT_TRUE(fs::exists(tasks::workflows_dir() / "first.yaml"));
  EXPECT_FALSE(fs::exists(tasks::workflows_dir() / "big.yaml"));
}

TEST_F(WorkflowPackTest, SingleFilesTakeTheirStemAndEndingFromTheText) {
  const struct {
    std::string text;
    std::string pack_name;
    std::string file;
  } cases[] = {
      {"# a pack\r\nid: \"my flow\"\r\nnodes: []\r\n", "x.yaml", "my-flow.yaml"},
      {"  {\"id\":\"plain\",\"nodes\":[]}", "x.json", "plain.json"},
      {"nodes: []\n", "team.yaml.zip", "team-yaml.yaml"},
      {"id: ''\nnodes: []\n", "a.json.yml.yaml", "a.yaml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto report = install_workflow_content(c.text, c.pack_name);
    ASSERT_TRUE(report) << report.error().message;
    const fs::path path = tasks::workflows_dir() / c.file;
    EXPECT_EQ(read_file(path), c.text) << "the bytes are installed unchanged";
    const std::string stem = path.stem().string();
    EXPECT_EQ(*report, "已安装工作流 `" + stem + "` → " + path.string() + "。可用 /automation status 查看调度。");
  }
  for (const std::string bytes : {"PK", "PKx", "hello"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(install_workflow_content(bytes, "p").error().message, "内容不像工作流 YAML/JSON，也不是 zip");
  }
  EXPECT_EQ(install_workflow_content("PK\x03\x04 id: broken", "p").error().message.rfind("zip: ", 0), 0u);
}

TEST_F(WorkflowPackTest, LocalSources) {
  const zelt::testing::ScopedTempDir folder;
  write_file(folder.path() / "ship.yaml", "nodes: []\n");
  const auto report = install_workflow_pack("  " + (folder.path() / "ship.yaml").string() + " ", {});
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_TRUE(fs::exists(tasks::workflows_dir() / "ship.yaml"));

  const struct {
    std::string source;
    std::string error;
  } refusals[] = {{"   ", "用法：指定 URL、本地 yaml/zip 路径"},
                  {folder.path().string(), "找不到包：" + folder.path().string()},
                  {"HTTPS://example.com/a.yaml", "找不到包：HTTPS://example.com/a.yaml"}};
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(install_workflow_pack(c.source, {}).error().message, c.error);
  }
}

TEST_F(WorkflowPackTest, AddressesGoThroughTheGuardedFetch) {
  http::testing::ScriptedHttpServer server;
  server.push(http::testing::ScriptedResponse::text(200, "nodes: []\n"));
  server.push(http::testing::ScriptedResponse::text(404, "gone"));
  const std::vector<std::string> allow{"127.0.0.1"};

  const auto report = install_workflow_pack(server.url("/packs/team.yaml.zip"), allow);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_TRUE(fs::exists(tasks::workflows_dir() / "team-yaml.yaml")) << *report;
  EXPECT_EQ(install_workflow_pack(server.url("/missing.yaml"), allow).error().message, "HTTP 404 Not Found");

  const auto refused = install_workflow_pack(server.url("/packs/team.yaml"), {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("下载失败: ")) << refused.error().message;
  EXPECT_EQ(server.requests().size(), 2u) << "a refused address is never asked";
}

}  // namespace
}  // namespace zelt::automation
