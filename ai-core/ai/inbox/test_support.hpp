// Test helpers of the inbox: a clock the test sets, a fixture with a fresh journal folder per
// test, the lines of a journal, a journal made unwritable with real files, and the durable inbox
// of the data folder owned for a test's scope. Header-only; used by the tests only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/inbox/inbox_queue.hpp"
#include "ai/inbox/inbox_registry.hpp"
#include "ai/inbox/inbox_settings.hpp"
#include "ai/inbox/inbox_store.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"

namespace zelt::inbox::testing {

// A wall clock that reads what the test set, in milliseconds since 1970.
class TestClock {
 public:
  explicit TestClock(std::uint64_t now_ms = 1'700'000'000'000) : now_(std::make_shared<std::uint64_t>(now_ms)) {}
  void set(std::uint64_t now_ms) { *now_ = now_ms; }
  void advance(std::uint64_t ms) { *now_ += ms; }
  std::uint64_t now() const { return *now_; }
  base::WallClock clock() const {
    return [now = now_] { return base::WallTime(std::chrono::milliseconds(*now)); };
  }

 private:
  std::shared_ptr<std::uint64_t> now_;
};

// Owns the durable inbox of the data folder while it lives: the default limits and correction
// settings published, the registry's clock set to `clock` (the system clock when none), the owner
// lock taken; the lock released, the stores dropped and the defaults put back when it goes.
class OwnedInbox {
 public:
  explicit OwnedInbox(std::optional<base::WallClock> clock = std::nullopt) {
    release_inbox_owner_lock();
    set_inbox_registry_clock(clock ? *clock : base::system_wall_clock());
    set_defaults();
    EXPECT_TRUE(take_inbox_owner_lock());
  }
  ~OwnedInbox() {
    release_inbox_owner_lock();
    set_inbox_registry_clock(base::system_wall_clock());
    set_defaults();
  }
  OwnedInbox(const OwnedInbox&) = delete;
  OwnedInbox& operator=(const OwnedInbox&) = delete;

 private:
  static void set_defaults() {
    const InboxSettings defaults;
    set_inbox_limits(defaults.limits, defaults.retention_days);
    set_correction_merge_settings(defaults.correction_enabled, defaults.merge_gap_ms);
  }
};

// Whether one of the last 80 lines of the main log holds `text`.
inline bool main_log_has(std::string_view text) {
  for (const auto& line : log::read_main_log_tail(80))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The lines of `file`, without their line feeds.
inline std::vector<std::string> file_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(zelt::testing::read_file(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A follow-up request of `text` from `source`.
inline NewInboxEntry new_entry(std::string text, std::string source = "telegram") {
  NewInboxEntry request;
  request.text = std::move(text);
  request.source = std::move(source);
  return request;
}

class InboxTest : public ::testing::Test {
 protected:
  // The store of `conversation_id` in the test's folder, opened at the clock's time.
  InboxStore open(std::string_view conversation_id = "telegram:42") {
    auto store = open_inbox_store(dir_ / "inbox", conversation_id, clock_.clock());
    EXPECT_TRUE(store) << store.error().text();
    return store ? std::move(*store) : InboxStore{};
  }
  std::vector<std::string> journal_lines(const InboxStore& store) const {
    return file_lines(inbox_journal_path(store));
  }
  InboxEntry enqueue(InboxStore& store, std::string text, std::string source = "telegram") {
    auto entry = enqueue_inbox_entry(store, new_entry(std::move(text), std::move(source)));
    EXPECT_TRUE(entry) << entry.error().text();
    return entry ? *entry : InboxEntry{};
  }
  // Makes every write to the journal fail: a folder stands where the journal is, and a folder
  // that cannot be removed where a rewrite puts its temporary file.
  static void make_journal_unwritable(const InboxStore& store) {
    const auto journal = inbox_journal_path(store);
    std::filesystem::remove(journal);
    std::filesystem::create_directories(journal);
    std::filesystem::create_directories(inbox_journal_temp_path(journal) / "held");
  }

  zelt::testing::ScopedTempDir dir_;
  TestClock clock_;
};

}  // namespace zelt::inbox::testing
