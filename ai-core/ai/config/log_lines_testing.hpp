// Test helper of the configuration tests: the log lines written while a watch lives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::config::testing {

// The log lines written while the watch lives. The log's file is fixed for the process at its first
// line, so it goes to a folder that lives as long as the process, unless an earlier test fixed it
// elsewhere; lines repeated right away fold into one, so each watch expects a line once.
class LogLines {
 public:
  LogLines() {
    static zelt::testing::ScopedTempDir folder;
    zelt::testing::ScopedEnv data("ZELT_DATA_DIR", folder.path().string());
    log::ensure_log_initialized();
    start_ = log::testing::read_file(log::current_log_path()).size();
  }
  std::size_t count(std::string_view text) const {
    const std::string all = log::testing::read_file(log::current_log_path()).substr(start_);
    std::size_t n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

 private:
  std::size_t start_ = 0;
};

}  // namespace zelt::config::testing
