// Test helpers of the secret guard: the process set-up of every test binary (its own data
// directory, the log in a folder of its own with the secret guard's hooks installed, no
// credential store), a fixture with a fresh data directory per test, a watch on the log's new
// lines, file helpers, and the scan of log files for values the tests vaulted. Header-only; used
// by the tests only.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/secret_guard/log_hooks.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "ai/secret_guard/vault_store.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"

namespace zelt::secret_guard::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline unsigned file_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Every value the tests of this process vaulted, so that the end of the run can check that none
// of them reached a log file in the clear.
class VaultedValues {
 public:
  static VaultedValues& instance() {
    static VaultedValues* values = new VaultedValues();
    return *values;
  }
  void add(std::string value) {
    std::lock_guard lock(mu_);
    values_.insert(std::move(value));
  }
  std::set<std::string> all() const {
    std::lock_guard lock(mu_);
    return values_;
  }

 private:
  mutable std::mutex mu_;
  std::set<std::string> values_;
};

// The values of `values` (of 8 bytes or more: shorter ones occur in ordinary text) that occur in
// a file of `folder` (recursively), as "file: value" texts.
inline std::vector<std::string> clear_values_in_files(const std::filesystem::path& folder,
                                                      const std::set<std::string>& values) {
  std::vector<std::string> found;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (!item.is_regular_file()) continue;
    const std::string text = read_file(item.path());
    for (const auto& v : values)
      if (v.size() >= 8 && text.find(v) != std::string::npos)
        found.push_back(item.path().filename().string() + ": " + v);
  }
  return found;
}

// The set-up of the whole test process. The log of the process is fixed at its first use, so it
// lives in a folder of its own for the whole run; at the end, no value vaulted by any test may
// stand in it.
class SecretGuardEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root() = new zelt::testing::ScopedTempDir();
    data_ = std::make_unique<zelt::testing::ScopedEnv>("ZELT_DATA_DIR", (root()->path() / "process").string());
    keyring_ = std::make_unique<zelt::testing::ScopedEnv>("ZELT_DISABLE_OS_KEYRING", "1");
    log::init_log_at(log_path(), log::Announce::No);
    install_secret_guard_log_hooks();
  }
  void TearDown() override {
    for (const auto& hit : clear_values_in_files(root()->path() / "logs", VaultedValues::instance().all()))
      ADD_FAILURE() << "a vaulted value stands in the clear in " << hit;
    delete root();
  }

  // The log file of this test process.
  static std::filesystem::path log_path() { return root()->path() / "logs" / std::string(log::kMainLogFileName); }

  // Registers the environment once per test binary.
  static bool install() {
    static const bool done = [] {
      ::testing::AddGlobalTestEnvironment(new SecretGuardEnvironment());
      return true;
    }();
    return done;
  }

 private:
  static zelt::testing::ScopedTempDir*& root() {
    static zelt::testing::ScopedTempDir* r = nullptr;
    return r;
  }
  std::unique_ptr<zelt::testing::ScopedEnv> data_, keyring_;
};

// The lines the log gained since the watch began.
class LogWatch {
 public:
  LogWatch() : path_(log::current_log_path()), start_(size_now()) {}
  std::vector<std::string> lines() const {
    const std::string text = read_file(path_);
    std::vector<std::string> out;
    std::size_t at = std::min<std::size_t>(start_, text.size());
    while (at < text.size()) {
      const auto end = text.find('\n', at);
      out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  }
  // The number of new lines that contain `text`.
  std::size_t count(std::string_view text) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }
  bool contains(std::string_view text) const { return count(text) > 0; }

 private:
  std::uintmax_t size_now() const {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path_, ec);
    return ec ? 0 : n;
  }
  std::filesystem::path path_;
  std::uintmax_t start_;
};

// A fresh data directory for each test, an empty vault cell, the default settings and lock
// timings; the values the test vaulted are remembered for the final log scan.
class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unload_secret_vault();
    install_secret_guard_config(SecretGuardConfig{});
    set_vault_lock_timings(VaultLockTimings{});
  }
  void TearDown() override {
    for (auto& e : list_vault_export_entries()) VaultedValues::instance().add(std::move(e.value));
    unload_secret_vault();
    install_secret_guard_config(SecretGuardConfig{});
    set_vault_lock_timings(VaultLockTimings{});
  }

  std::filesystem::path ai_dir() const { return dir_.path() / "ai"; }
  std::filesystem::path vault_file() const { return ai_dir() / "secret_vault.json"; }

  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv data_env_{"ZELT_DATA_DIR", dir_.path().string()};
};

}  // namespace zelt::secret_guard::testing
