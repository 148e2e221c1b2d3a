// The project index walk over real folders, into the real local store of the test binary's data
// directory (each test indexes a folder of its own, so its project id is its own).
#include "memory/store/project_index.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/hash.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "memory-store/chunks.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory {
namespace {

namespace fs = std::filesystem;

void index_write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string index_numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

class ProjectIndex : public ::testing::Test {
 protected:
  IndexWalk walk_with(std::size_t files = 0, std::uint64_t bytes = 0) {
    IndexWalk walk;
    const auto done = collect_index_chunks(root(), root(), 0, index_limits(files, bytes), walk);
    EXPECT_TRUE(done) << done.error().message;
    return walk;
  }
  const fs::path& root() const { return project.path(); }
  std::vector<IndexSkipSample> samples_of(const IndexWalk& walk, std::string_view reason) const {
    std::vector<IndexSkipSample> out;
    for (const auto& s : walk.stats.skipped_examples)
      if (s.reason == reason) out.push_back(s);
    return out;
  }

  zelt::testing::ScopedTempDir project;
};

TEST_F(ProjectIndex, ChunksOfFortyLinesWithoutBlankGroups) {
  index_write(root() / "notes.txt", index_numbered_lines(100));
  index_write(root() / "blank.md", "\n   \n\t\n");
  std::string gap = index_numbered_lines(40);
  for (int i = 0; i < 40; ++i) gap += "  \r\n";
  gap += "tail\r\n";
  index_write(root() / "gap.rs", gap);
  const IndexWalk walk = walk_with();
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> ranges;
  for (const auto& c : walk.chunks) ranges.emplace_back(c.path, c.line_start, c.line_end);
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>{
                        {"gap.rs", 1, 40}, {"gap.rs", 81, 81}, {"notes.txt", 1, 40}, {"notes.txt", 41, 80},
                        {"notes.txt", 81, 100}}));
  const auto last = std::find_if(walk.chunks.begin(), walk.chunks.end(),
                                 [](const auto& c) { return c.path == "notes.txt" && c.line_start == 81; });
  ASSERT_NE(last, walk.chunks.end());
  EXPECT_TRUE(last->content.starts_with("line 81\nline 82\n"));
  EXPECT_TRUE(last->content.ends_with("line 100"));
  EXPECT_EQ(last->project_id, memory_store::path_key_string(root()));
  EXPECT_EQ(last->content_hash, fmt::format("{:x}", base::text_hash_key(last->content)));
  EXPECT_GT(last->mtime, 0u);
  EXPECT_EQ(walk.stats.files, 2u);
  EXPECT_EQ(walk.stats.chunks, 5u);
  EXPECT_EQ(walk.stats.text_files, 3u);
  ASSERT_EQ(samples_of(walk, "empty").size(), 1u);
  EXPECT_EQ(samples_of(walk, "empty")[0], (IndexSkipSample{"blank.md", "empty", 7}));
}

TEST_F(ProjectIndex, WhatIsWalkedWhatIsSkippedAndWhy) {
  index_write(root() / "README.MD", "# read me\n");
  index_write(root() / "Makefile", "all:\n");
  index_write(root() / "photo.png", "png");
  index_write(root() / "cfg" / ".env", "KEY=1\n");          // a file named ".env" has no extension
  index_write(root() / ".env" / "inside.txt", "walked\n");  // a folder named ".env" is walked
  index_write(root() / ".hidden" / "a.txt", "hidden\n");
  index_write(root() / "Build" / "b.txt", "walked\n");
  index_write(root() / "build" / "c.txt", "never\n");
  index_write(root() / ".git" / "HEAD", "ref\n");
  index_write(root() / "node_modules" / "m.js", "never\n");
  index_write(root() / "src" / "main.rs", "fn main() {}\n");
  fs::create_directory_symlink(root() / "src", root() / "src-link");
  index_write(root() / "big.txt", std::string(300 * 1024, 'x'));
  const IndexWalk walk = walk_with();
  std::vector<std::string> indexed;
  for (const auto& c : walk.chunks) indexed.push_back(c.path);
  std::sort(indexed.begin(), indexed.end());
  EXPECT_EQ(indexed, (std::vector<std::string>{".env/inside.txt", "Build/b.txt", "README.MD", "src/main.rs"}));
  std::vector<std::string> non_text;
  for (const auto& s : samples_of(walk, "non_text")) non_text.push_back(s.path);
  std::sort(non_text.begin(), non_text.end());
  EXPECT_EQ(non_text, (std::vector<std::string>{"Makefile", "cfg/.env", "photo.png"}));
  EXPECT_EQ(samples_of(walk, "symlink"), (std::vector<IndexSkipSample>{{"src-link", "symlink", 0}}));
  EXPECT_EQ(samples_of(walk, "too_large"), (std::vector<IndexSkipSample>{{"big.txt", "too_large", 300 * 1024}}));
  EXPECT_EQ(walk.stats.skipped, 5u);  // nothing of .git, build, node_modules or .hidden is recorded
  EXPECT_EQ(walk.stats.skip_reasons,
            (std::map<std::string, std::uint64_t>{{"non_text", 3}, {"symlink", 1}, {"too_large", 1}}));
  // With a byte limit of 100 MiB the limit is 16 MiB: the big file is read.
  EXPECT_TRUE(samples_of(walk_with(0, 100ull * 1024 * 1024), "too_large").empty());
}

TEST_F(ProjectIndex, TheLimitsAndTheirClamps) {
  const struct {
    std::size_t files;
    std::uint64_t bytes;
    IndexLimits limits;
  } cases[] = {
      {0, 0, {1000, 256 * 1024}},
      {5, 7, {5, 7}},
      {50000, 100ull * 1024 * 1024, {20000, 16 * 1024 * 1024}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    const IndexLimits limits = index_limits(c.files, c.bytes);
    EXPECT_EQ(limits.max_files, c.limits.max_files);
    EXPECT_EQ(limits.max_file_bytes, c.limits.max_file_bytes);
  }
}

// 1200 text files under the default limits: 1000 indexed, 200 over the limit, the summary says so
// in the store's meta table; at most 50 samples are kept.
TEST_F(ProjectIndex, TwelveHundredFilesIndexAThousand) {
  for (int i = 0; i < 1200; ++i) index_write(root() / ("f" + std::to_string(i) + ".txt"), "text\n");
  auto backend = open_memory_backend_from_config(config::default_ai_config());
  ASSERT_TRUE(backend) << backend.error().message;
  const auto stats = index_project_chunks(*backend, root(), 0, 0);
  ASSERT_TRUE(stats) << stats.error().message;
  EXPECT_EQ(stats->files, 1000u);
  EXPECT_EQ(stats->chunks, 1000u);
  EXPECT_EQ(stats->text_files, 1200u);
  EXPECT_TRUE(stats->limit_reached);
  EXPECT_EQ(stats->skip_reasons, (std::map<std::string, std::uint64_t>{{"over_file_limit", 200}}));
  EXPECT_EQ(stats->skipped_examples.size(), 50u);
  const auto meta = memory_get_meta(*backend, "last_index:" + memory_store::path_key_string(root()));
  ASSERT_TRUE(meta && *meta);
  EXPECT_TRUE(meta->value().starts_with("files=1000 chunks=1000 skipped=200 limit_reached=true at=")) << **meta;
}

// A folder that cannot be listed fails the run, and the chunks of the run before stay: a locked
// subfolder (the superuser lists every folder, so there the project folder goes away instead).
TEST_F(ProjectIndex, AFolderThatCannotBeListedFailsTheRunAndKeepsTheOldChunks) {
  index_write(root() / "kept.txt", "kept words\n");
  auto backend = open_memory_backend_from_config(config::default_ai_config());
  ASSERT_TRUE(backend) << backend.error().message;
  ASSERT_TRUE(index_project_chunks(*backend, root(), 0, 0));
  const std::string key = "last_index:" + memory_store::path_key_string(root());
  const auto before = memory_get_meta(*backend, key);
  ASSERT_TRUE(before && *before);
  const bool superuser = ::geteuid() == 0;
  const fs::path locked = root() / "locked";
  const fs::path moved = root().string() + ".moved";
  if (superuser) {
    fs::rename(root(), moved);
  } else {
    index_write(locked / "x.txt", "x\n");
    fs::permissions(locked, fs::perms::none);
  }
  const auto failed = index_project_chunks(*backend, root(), 0, 0);
  if (superuser) fs::rename(moved, root());
  else fs::permissions(locked, fs::perms::owner_all);
  EXPECT_FALSE(failed);
  const auto after = memory_get_meta(*backend, key);
  ASSERT_TRUE(after && *after);
  EXPECT_EQ(**after, **before);
  const auto hits = memory_search_chunks(*backend, memory_store::path_key_string(root()), "kept", 5);
  ASSERT_TRUE(hits) << hits.error().message;
  EXPECT_FALSE(hits->empty());
}

}  // namespace
}  // namespace zelt::memory
