// Test fixture of the conversation store: one temporary data directory for the whole test binary
// (the log file is fixed for the process at its first line), emptied of conversations and journals
// before each test, and the log lines written since the test began.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ai/conversation/conversation_meta.hpp"
#include "ai/conversation/turn_journal.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "base/paths.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::conversation::testing {

class ConversationStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static zelt::testing::ScopedTempDir folder;
    ::setenv("ZELT_DATA_DIR", folder.path().c_str(), 1);
    ::setenv("ZELT_DISABLE_OS_KEYRING", "1", 1);
    std::error_code ec;
    std::filesystem::remove_all(conversations_dir(), ec);
    std::filesystem::remove_all(journal_dir(), ec);
    log::ensure_log_initialized();
    // The log writes a repeat note an earlier test left pending when a different line follows:
    // let it land before this test's part of the log begins.
    log::info("test", "test start");
    log_start_ = log::testing::read_file(log::current_log_path()).size();
  }

  // The log written since the test began.
  std::string log_text() const {
    return log::testing::read_file(log::current_log_path()).substr(log_start_);
  }
  std::size_t log_count(std::string_view text) const {
    return log::testing::count_text(log_text(), text);
  }

  static void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const std::filesystem::path& path) { return log::testing::read_file(path); }

  // A value kept in the vault of the test's data directory: the stores must never write it.
  static std::string vaulted_secret() {
    static const std::string value = "hunter2-Sup3r-Secret";
    secret_guard::vault_register_secret(value, "manual", "manual", "", "", "");
    return value;
  }

 private:
  std::size_t log_start_ = 0;
};

}  // namespace zelt::conversation::testing
