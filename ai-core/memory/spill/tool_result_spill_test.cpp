// Spilling long tool results into the memory store and fetching them back, against the real local
// store of the test's data directory (and an unreachable memory API for a store that fails).
#include "memory/spill/tool_result_spill.hpp"

#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_write/write_file_tool.hpp"
#include "base/hash.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/text_truncate.hpp"
#include "memory/memory_testing.hpp"
#include "memory/spill/file_spill_lookup.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

config::MemorySettings on() { return config::MemorySettings{}; }

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::int64_t note_id(const std::string& note) {
  std::smatch m;
  if (!std::regex_search(note, m, std::regex("memory_id=(-?[0-9]+)"))) return -1;
  return std::stoll(m[1]);
}

TEST(SpillToolResultTest, TheSizesDecideWhatIsSpilledAndHowMuchIsShown) {
  const struct {
    const char* name;
    std::size_t chars, limit, floor;
    bool spilled;
    std::size_t head_n, tail_n;
  } cases[] = {
      {"exactly max(limit, floor)", 4000, 4000, 3000, false, 0, 0},
      {"the floor wins", 3500, 800, 3500, false, 0, 0},
      {"defaults, 3500", 3500, 4000, 3000, false, 0, 0},
      {"one more than the limit", 4001, 4000, 3000, true, 1024, 512},
      {"context pass", 900, 800, 0, true, 400, 133},
      {"limit 129", 2000, 129, 0, true, 64, 32},
      {"limit 130", 2000, 130, 0, true, 65, 32},
      {"limit 197", 2000, 197, 0, true, 98, 32},
      {"limit 198", 2000, 198, 0, true, 99, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = repeat(std::string(1, static_cast<char>('a' + c.chars % 20)) + "é", c.chars / 2) +
                                std::string(c.chars % 2, 'z');
    ASSERT_EQ(base::count_chars(content), c.chars);
    const SpillOutcome out = spill_tool_result(on(), "agent", "read_file", content, c.limit, c.floor, false);
    if (!c.spilled) {
      EXPECT_EQ(out, (SpillOutcome{content, 0}));
      continue;
    }
    EXPECT_NE(out.text.find(fmt::format("正文首 {} 字符:\n", c.head_n)), std::string::npos) << out.text;
    EXPECT_NE(out.text.find(fmt::format("正文末 {} 字符:\n", c.tail_n)), std::string::npos) << out.text;
    const std::size_t omitted = c.chars - c.head_n - c.tail_n;
    EXPECT_NE(out.text.find(fmt::format("…（中间省略 {} 字符）\n", omitted)), std::string::npos);
    EXPECT_EQ(out.saved_chars, c.chars - base::count_chars(out.text));
  }
}

TEST(SpillToolResultTest, TheNoteInBothLanguages) {
  const std::string head = repeat("h", 1023) + "é";
  const std::string middle = repeat("m", 2465);
  const std::string tail = "尾" + repeat("t", 511);
  const std::string content = head + middle + tail;  // 4001 characters, one line
  const SpillOutcome zh = spill_tool_result(on(), "agent", "shell", content, 4000, 3000, false);
  const std::int64_t id = note_id(zh.text);
  ASSERT_GT(id, 0) << zh.text;
  const std::string hash = base::sha256_hex(content);
  EXPECT_EQ(zh.text, fmt::format("[工具结果已外置 · memory_id={0} · hash={1} · 4001 字符 / {2} 字节 / 1 行]\n"
                                 "正文首 1024 字符:\n{3}\n…（中间省略 2465 字符）\n正文末 512 字符:\n{4}\n"
                                 "续读：调用 memory_fetch(memory_id={0}) 取回全文（memory_id 失效时用 hash={1} 兜底）；"
                                 "仍过长则用 read_file offset/limit 按行分段读源文件。",
                                 id, hash, content.size(), head, tail));
  const SpillOutcome en = spill_tool_result(on(), "agent", "shell", content, 4000, 3000, true);
  EXPECT_EQ(en.text, fmt::format("[tool result spilled · memory_id={0} · hash={1} · 4001 chars / {2} bytes / 1 lines]\n"
                                 "First 1024 chars of body:\n{3}\n…(2465 chars omitted in the middle)\n"
                                 "Last 512 chars of body:\n{4}\n"
                                 "Continue with memory_fetch(memory_id={0}) (fallback hash={1}); if still too long, "
                                 "read the source file in offset/limit chunks with read_file.",
                                 id, hash, content.size(), head, tail));
  EXPECT_EQ(en.saved_chars, 4001 - base::count_chars(en.text));

  auto backend = shared_local_backend();
  ASSERT_TRUE(backend);
  auto stored = memory_fetch_spill(*backend, id);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->content, content);
}

TEST(SpillToolResultTest, WhatIsNeverSpilled) {
  const std::string content = repeat("x", 5000);
  config::MemorySettings off;
  off.enabled = false;
  EXPECT_EQ(spill_tool_result(off, "agent", "shell", content, 100, 0, false), (SpillOutcome{content, 0}));
  EXPECT_EQ(spill_tool_result(on(), "agent", " memory_fetch ", content, 100, 0, false), (SpillOutcome{content, 0}));
}

TEST(SpillToolResultTest, LineCounts) {
  const struct {
    const char* text;
    std::size_t lines;
  } cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\r\nb", 2}, {"\n\n", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(count_text_lines(c.text), c.lines);
  }
}

TEST(SpillToolResultTest, TheSameResultTwiceIsOneSpill) {
  const std::string content = repeat("twice ", 200);
  const SpillOutcome first = spill_tool_result(on(), "agent", "shell", content, 100, 0, false);
  const SpillOutcome second = spill_tool_result(on(), "agent", "shell", content, 100, 0, false);
  EXPECT_GT(note_id(first.text), 0);
  EXPECT_EQ(note_id(first.text), note_id(second.text));
}

TEST(SpillToolResultTest, AFailingStoreOrALongNoteGivesThePlainCut) {
  const std::string content = repeat("c", 500);
  {
    testing::FreshDataDir remote([](config::AiConfig& config) {
      config.memory.store_backend = config::MemoryStoreBackend::ZeltAgent;
      config.memory.remote_base_url = "http://127.0.0.1:1";
    });
    const SpillOutcome cut = spill_tool_result(on(), "agent", "shell", content, 100, 0, false);
    EXPECT_EQ(cut.text, repeat("c", 100) + "\n…(已截断)");
    EXPECT_EQ(cut.saved_chars, 500 - 107);
    EXPECT_EQ(spill_tool_result(on(), "agent", "shell", content, 100, 0, true).text, repeat("c", 100) + "\n…(truncated)");
  }
  const std::string short_content = "a result of thirty characters.";
  const SpillOutcome cut = spill_tool_result(on(), "agent", "shell", short_content, 10, 0, false);
  EXPECT_EQ(cut.text, "a result o\n…(已截断)");
  auto backend = shared_local_backend();
  ASSERT_TRUE(backend);
  EXPECT_EQ(memory_fetch_spill_by_hash(*backend, base::sha256_hex(short_content)), short_content);
}

class MemoryFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = shared_local_backend();
    ASSERT_TRUE(opened) << opened.error().message;
    backend_.emplace(std::move(*opened));
  }
  std::int64_t spill(std::string_view content, const std::optional<memory_store::FileStamp>& stamp = std::nullopt) {
    auto id = memory_spill_with_file(*backend_, "agent", "read_file", "s", content, stamp);
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(-1);
  }
  static std::optional<memory_store::FileStamp> stamp_of(const fs::path& path) {
    return memory_store::file_stamp(path, fs::last_write_time(path), fs::file_size(path));
  }
  static std::string fetch(const json& arguments) {
    auto reply = memory_fetch_body(arguments);
    return reply ? *reply : "error: " + reply.error().message;
  }
  std::optional<MemoryBackend> backend_;
};

TEST_F(MemoryFetchTest, ByIdOrByHash) {
  const std::int64_t id = spill("fetched by id");
  spill("fetched by hash");
  const std::string hash = base::sha256_hex("fetched by hash");
  EXPECT_EQ(fetch({{"memory_id", id}}), "fetched by id");
  EXPECT_EQ(fetch({{"memory_id", std::to_string(id)}, {"hash", hash}}), "fetched by hash");
  EXPECT_EQ(fetch({{"hash", "  " + hash + "\t"}}), "fetched by hash");
  EXPECT_EQ(fetch({{"memory_id", 987654321}, {"hash", hash}}),
            "error: memory_id=987654321 不存在或已过期。请从上下文中「当前会话已读取文件」清单获取正确的 memory_id，"
            "或直接重新 read_file 获取最新内容。（原始错误: Query returned no rows）");
  EXPECT_EQ(fetch({{"hash", "0000beef"}}), "error: hash=0000beef 未找到对应外置结果，请改用 memory_id 或重新执行工具");
  EXPECT_EQ(fetch(json::object()), "error: 缺少 `memory_id`（或 `hash`）。");
  EXPECT_EQ(fetch({{"hash", "  "}}), "error: 缺少 `memory_id`（或 `hash`）。");
}

TEST_F(MemoryFetchTest, TheFileASpillCameFromIsChecked) {
  zelt::testing::ScopedTempDir dir;
  const fs::path file = dir.path() / "source.txt";
  std::ofstream(file) << "old text";
  const auto stamp = stamp_of(file);
  ASSERT_TRUE(stamp);
  const std::int64_t unchanged = spill("snapshot one", stamp);
  EXPECT_EQ(fetch({{"memory_id", unchanged}}), "snapshot one");

  std::ofstream(file) << "new and longer text";
  EXPECT_EQ(fetch({{"memory_id", unchanged}}),
            fmt::format("⚠️ 注意：`{}` 在上述内容外置**之后已被修改**，下面是**旧快照**；需要最新内容请重新 read_file。"
                        "\n\nsnapshot one",
                        file.string()));

  fs::remove(file);
  EXPECT_EQ(fetch({{"memory_id", unchanged}}),
            fmt::format("⚠️ 注意：`{}` 现在**不存在**（或无法读取），以下是外置时的快照。\n\nsnapshot one", file.string()));
  const std::int64_t relative = spill("relative snapshot", memory_store::FileStamp{"gone/nowhere.txt", 1, 2});
  EXPECT_EQ(fetch({{"memory_id", relative}}), "relative snapshot");
}

TEST_F(MemoryFetchTest, TheFileReaderFindsTheSpilledCopyOfAnUnchangedFile) {
  zelt::testing::ScopedTempDir dir;
  const fs::path file = dir.path() / "cached.txt";
  std::ofstream(file) << "cached text";
  const auto stamp = stamp_of(file);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(find_spilled_file_copy(stamp->path, stamp->mtime_ns, stamp->len), std::nullopt);
  spill("the spilled copy", stamp);
  EXPECT_EQ(find_spilled_file_copy(stamp->path, stamp->mtime_ns, stamp->len), "the spilled copy");
  EXPECT_EQ(find_spilled_file_copy(stamp->path, stamp->mtime_ns, stamp->len + 1), std::nullopt);
}

// A write through the file write tool drops the spills of the file it wrote, whatever their
// stamp; the spills of other files stay.
TEST_F(MemoryFetchTest, AWriteOfTheFileDropsItsSpilledCopies) {
  zelt::testing::ScopedTempDir dir;
  const fs::path file = dir.path() / "written.txt";
  const fs::path other = dir.path() / "other.txt";
  std::ofstream(file) << "before";
  std::ofstream(other) << "untouched";
  const std::int64_t old_copy = spill("the copy before the write", stamp_of(file));
  const std::int64_t kept = spill("the other file's copy", stamp_of(other));
  install_memory_file_spill_lookup();
  tools::ToolContext context;
  auto config = std::make_shared<config::AiConfig>();
  config->project_root = dir.path().string();
  context.config = config;
  const auto written = tools::write_file_tool({{"path", file.string()}, {"content", "after"}}, context);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(fetch({{"memory_id", old_copy}}).rfind("error: memory_id=", 0), 0u);
  EXPECT_EQ(fetch({{"memory_id", kept}}), "the other file's copy");
  tools::install_dispatch_services({});
}

}  // namespace
}  // namespace zelt::memory
