#include "base/record/state_file.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_write.hpp"
#include "base/early_log.hpp"
#include "base/file_bytes.hpp"
#include "base/hash.hpp"
#include "base/record/record.hpp"

namespace zelt::record {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStateFileLog = "state_file";

// The unreadable files this process has already reported, each with a digest of what it found,
// so a store that polls its file does not flood the log or keep rewriting the backup.
class ReportedFiles {
 public:
  // True when (file, digest) is new; remembers it.
  bool first_report(const fs::path& file, const std::string& digest) {
    std::lock_guard lock(mu_);
    auto [it, inserted] = seen_.try_emplace(file.string(), digest);
    if (inserted) return true;
    if (it->second == digest) return false;
    it->second = digest;
    return true;
  }

  void forget(const fs::path& file) {
    std::lock_guard lock(mu_);
    seen_.erase(file.string());
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::string> seen_;  // guarded by mu_
};

ReportedFiles& reported_files() {
  static ReportedFiles* files = new ReportedFiles();
  return *files;
}

enum class ReadStatus { Ok, Missing, Failed };

ReadStatus read_whole_file(const fs::path& file, std::string& bytes, std::string& error) {
  Result<std::optional<std::string>> read = base::read_file_bytes(file);
  if (!read) {
    error = read.error().message;
    return ReadStatus::Failed;
  }
  if (!*read) return ReadStatus::Missing;
  bytes = std::move(**read);
  return ReadStatus::Ok;
}

void set_aside(const fs::path& file, const std::string* bytes, const std::string& error) {
  std::string digest = bytes ? base::sha256_hex_full(*bytes) : "error:" + error;
  if (!reported_files().first_report(file, digest)) return;
  fs::path backup = corrupt_backup_path(file);
  std::string copy_error;
  if (bytes) {
    if (auto r = base::atomic_write(backup, *bytes); !r) copy_error = r.error().message;
  } else {
    std::error_code ec;
    fs::copy_file(file, backup, fs::copy_options::overwrite_existing, ec);
    if (ec) copy_error = ec.message();
  }
  if (copy_error.empty()) {
    base::push_log_ring("WARN", kStateFileLog,
                  fmt::format("状态文件 {} 无法读取（{}），已另存为 {}，改用默认值", file.string(),
                              error, backup.string()));
  } else {
    base::push_log_ring("WARN", kStateFileLog,
                  fmt::format("状态文件 {} 无法读取（{}），另存为 {} 失败（{}），改用默认值",
                              file.string(), error, backup.string(), copy_error));
  }
}

template <typename Json>
Result<std::string> dump(const Json& value, JsonLayout layout) {
  try {
    return value.dump(layout == JsonLayout::Pretty ? 2 : -1);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(Error(e.what()));
  }
}

}  // namespace

fs::path corrupt_backup_path(const fs::path& file) {
  fs::path p = file;
  p += ".corrupt.bak";
  return p;
}

StateLoad load_state_file(const fs::path& file, const StateDecoder& decode) {
  return load_state_text(file, [&](std::string_view text) -> Result<void> {
    // The record engine's reader: the warning then carries the program's wording with line and column.
    const nlohmann::json value = ZELT_TRY(parse_json(text));
    return decode(value);
  });
}

StateLoad load_state_text(const fs::path& file, const StateTextDecoder& decode) {
  std::string bytes, error;
  switch (read_whole_file(file, bytes, error)) {
    case ReadStatus::Missing:
      reported_files().forget(file);
      return StateLoad::Missing;
    case ReadStatus::Failed:
      set_aside(file, nullptr, error);
      return StateLoad::Unreadable;
    case ReadStatus::Ok:
      break;
  }
  if (auto r = decode(bytes); !r) {
    set_aside(file, &bytes, r.error().message);
    return StateLoad::Unreadable;
  }
  reported_files().forget(file);
  return StateLoad::Loaded;
}

Result<std::string> json_text(const nlohmann::json& value, JsonLayout layout) {
  return dump(value, layout);
}

Result<std::string> json_text(const nlohmann::ordered_json& value, JsonLayout layout) {
  return dump(value, layout);
}

Result<void> write_state_file(const fs::path& file, const nlohmann::json& value,
                              JsonLayout layout) {
  std::string text = ZELT_TRY(dump(value, layout));
  return base::atomic_write_str(file, text);
}

Result<void> write_state_file(const fs::path& file, const nlohmann::ordered_json& value,
                              JsonLayout layout) {
  std::string text = ZELT_TRY(dump(value, layout));
  return base::atomic_write_str(file, text);
}

}  // namespace zelt::record
