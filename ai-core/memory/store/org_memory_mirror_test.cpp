// The organisation memory mirror through the organisation's own writes on a temporary project,
// against the real local store of the test's data directory: the convention note of an added and
// of a withdrawn record, the summary cut, and the failures that only warn.
#include "memory/store/org_memory_mirror.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/agent_org/org_memory_store.hpp"
#include "ai/config/log_lines_testing.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "memory/memory_testing.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory {
namespace {

namespace fs = std::filesystem;

class OrgMemoryMirrorTest : public ::testing::Test {
 protected:
  void SetUp() override { install_org_memory_mirror(); }
  void TearDown() override { agent_org::install_org_memory_mirror({}); }

  // An organisation `org_id` in the temporary project.
  void make_org(std::string_view org_id) {
    zelt::testing::write_file(project_.path() / ".zelt-agent/org" / std::string(org_id) / "org.json",
                              R"({"id":")" + std::string(org_id) +
                                  R"(","name":"N","coordinator":"lead","workspace":"w","roles":[)"
                                  R"({"id":"lead","name":"L","agent":"alice"}]})");
  }
  agent_org::OrgMemoryRecord add(std::string_view org_id, std::string text, double confidence = 0.6) {
    agent_org::NewOrgMemory memory;
    memory.text = std::move(text);
    memory.confidence = confidence;
    auto added = agent_org::add_org_memory(project_.path(), org_id, memory);
    EXPECT_TRUE(added) << (added ? "" : added.error());
    return added.value_or(agent_org::OrgMemoryRecord{});
  }
  // The organisation's convention notes, oldest first.
  static std::vector<memory_store::NoteEntry> notes(std::string_view org_id) {
    auto backend = shared_local_backend();
    EXPECT_TRUE(backend) << backend.error().message;
    if (!backend) return {};
    auto found = memory_notes_by_type(*backend, "convention", "org:" + std::string(org_id), 50, std::nullopt);
    EXPECT_TRUE(found) << found.error().message;
    std::vector<memory_store::NoteEntry> out = found.value_or(std::vector<memory_store::NoteEntry>{});
    std::ranges::sort(out, {}, &memory_store::NoteEntry::id);
    return out;
  }
  static std::string detail_of(const agent_org::OrgMemoryRecord& record, std::string_view org_id) {
    return agent_org::format_org_memory_record(record) + "\norg=" + std::string(org_id) + " canonical=.zelt-agent/org/" +
           std::string(org_id) + "/memory/records.json";
  }
  fs::path records_file(std::string_view org_id) const {
    return project_.path() / ".zelt-agent/org" / std::string(org_id) / "memory/records.json";
  }

  zelt::testing::ScopedTempDir project_;
};

TEST_F(OrgMemoryMirrorTest, AddedAndWithdrawnRecordsBecomeConventionNotes) {
  make_org("mirror-kept");
  const agent_org::OrgMemoryRecord added = add("mirror-kept", "部署前先跑 smoke 测试", 0.8);
  std::vector<memory_store::NoteEntry> found = notes("mirror-kept");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].summary, "[org:mirror-kept] 部署前先跑 smoke 测试");
  EXPECT_EQ(found[0].detail, detail_of(added, "mirror-kept"));
  EXPECT_EQ(found[0].agent_id, "org:mirror-kept");
  EXPECT_EQ(found[0].scope, "general");
  EXPECT_EQ(found[0].project_root.value_or(""), "");
  EXPECT_DOUBLE_EQ(found[0].importance, static_cast<double>(0.8F));  // the record's float, widened

  // A withdrawn record is mirrored too, as a second note marked right after the tag.
  auto withdrawn = agent_org::withdraw_org_memory(project_.path(), "mirror-kept", added.id, "outdated");
  ASSERT_TRUE(withdrawn) << withdrawn.error();
  found = notes("mirror-kept");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].summary, "[org:mirror-kept] [withdrawn] 部署前先跑 smoke 测试");
  EXPECT_EQ(found[1].detail, detail_of(*withdrawn, "mirror-kept"));
  EXPECT_NE(found[1].detail.find("outdated"), std::string::npos) << found[1].detail;

  // Withdrawing it again writes nothing, so nothing more is mirrored; mirroring the same record
  // twice by hand adds two notes (the store does not merge equal notes).
  ASSERT_TRUE(agent_org::withdraw_org_memory(project_.path(), "mirror-kept", added.id, "again"));
  EXPECT_EQ(notes("mirror-kept").size(), 2u);
  mirror_org_memory_record("mirror-kept", *withdrawn);
  mirror_org_memory_record("mirror-kept", *withdrawn);
  EXPECT_EQ(notes("mirror-kept").size(), 4u);
}

TEST_F(OrgMemoryMirrorTest, TheSummaryKeepsTheFirst120CharactersAndTheDetailTheWholeText) {
  make_org("mirror-long");
  std::string text;
  for (int i = 0; i < 200; ++i) text += i < 120 ? "记" : "x";  // 200 characters, multi-byte ones inside the cut
  const agent_org::OrgMemoryRecord added = add("mirror-long", text);
  const std::vector<memory_store::NoteEntry> found = notes("mirror-long");
  ASSERT_EQ(found.size(), 1u);
  std::string first;
  for (int i = 0; i < 120; ++i) first += "记";
  EXPECT_EQ(found[0].summary, "[org:mirror-long] " + first);
  EXPECT_EQ(found[0].detail, detail_of(added, "mirror-long"));
  EXPECT_NE(found[0].detail.find(text), std::string::npos);
}

TEST_F(OrgMemoryMirrorTest, FailuresOnlyWarnAndTheOrganisationKeepsItsRecord) {
  make_org("mirror-fails");
  const struct {
    const char* name;
    testing::FreshDataDir::Change change;
    std::string warning;
  } cases[] = {
      {"memory off", [](config::AiConfig& c) { c.memory.enabled = false; },
       "[WARN ] [ai.memory] org 记忆镜像到全局 memory 失败: 记忆库未启用"},
      {"a store that fails the write",
       [](config::AiConfig& c) {
         c.memory.store_backend = config::MemoryStoreBackend::ZeltAgent;
         c.memory.remote_base_url = "http://127.0.0.1:1";
       },
       "[WARN ] [ai.memory] org 记忆镜像到全局 memory 失败: 记忆 API 请求失败: "},
  };
  std::size_t records = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FreshDataDir data(c.change);
    config::testing::LogLines log;
    const agent_org::OrgMemoryRecord added = add("mirror-fails", std::string("kept despite ") + c.name);
    EXPECT_FALSE(added.id.empty());
    EXPECT_EQ(log.count(c.warning), 1u);
    auto listed = agent_org::list_org_memory(project_.path(), "mirror-fails");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->size(), ++records);
    EXPECT_TRUE(notes("mirror-fails").empty());
  }
  EXPECT_TRUE(fs::exists(records_file("mirror-fails")));
}

TEST_F(OrgMemoryMirrorTest, ABackendThatCannotBeOpenedWarnsAndWritesNothing) {
  config::testing::LogLines log;
  agent_org::OrgMemoryRecord record;
  record.id = "r1";
  record.text = "never stored";
  mirror_org_memory_record(Result<MemoryBackend>(std::unexpected(Error("locked"))), "mirror-closed", record);
  EXPECT_EQ(log.count("[WARN ] [ai.memory] org 记忆镜像到全局 memory 失败：无法打开存储"), 1u);
  EXPECT_TRUE(notes("mirror-closed").empty());
}

}  // namespace
}  // namespace zelt::memory
