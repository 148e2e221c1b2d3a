#include "ai/web/fetch_cache.hpp"

#include <cstdlib>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/hash.hpp"
#include "base/paths.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::web {

namespace fs = std::filesystem;

namespace {

void prune(const fs::path& folder) {
  struct Entry {
    fs::path path;
    fs::file_time_type modified;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    std::error_code time_ec;
    const auto modified = fs::last_write_time(it->path(), time_ec);
    if (time_ec) continue;  // vanished meanwhile
    entries.push_back(Entry{it->path(), modified});
  }
  if (entries.size() <= kFetchCacheLimit) return;
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
  for (std::size_t k = 0; k < entries.size() - kFetchCacheLimit; ++k) {
    std::error_code remove_ec;
    fs::remove(entries[k].path, remove_ec);
  }
}

}  // namespace

fs::path fetch_cache_dir() {
  if (const char* value = std::getenv("ZELT_AI_FETCH_CACHE_DIR"); value != nullptr && base::is_valid_utf8(value))
    return fs::path(value);
  return base::data_dir() / "fetch_cache";
}

fs::path fetch_cache_file_path(std::string_view url) {
  return fetch_cache_dir() / (base::sha256_hex_full(url) + ".json");
}

std::optional<FetchCacheHit> read_fetch_cache(std::string_view url, std::uint64_t max_age_secs,
                                              const base::WallClock& clock) {
  auto text = base::read_file_bytes(fetch_cache_file_path(url));
  if (!text || !*text) return std::nullopt;
  auto record = record::from_text<FetchCacheEntry>(**text);
  if (!record || record->url != url) return std::nullopt;
  const base::WallTime now = clock();
  if (now < base::WallTime{}) return std::nullopt;
  const std::uint64_t now_secs = base::unix_secs_at(now);
  const std::uint64_t age = now_secs > record->fetched_at ? now_secs - record->fetched_at : 0;
  if (age > max_age_secs) return std::nullopt;
  return FetchCacheHit{std::move(record->body), age};
}

void write_fetch_cache(std::string_view url, std::string_view body, const base::WallClock& clock) {
  const fs::path folder = fetch_cache_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return;
  const FetchCacheEntry record{base::decode_utf8_lossy(url), base::unix_secs_at(clock()),
                                base::decode_utf8_lossy(body)};
  (void)base::atomic_write(folder / (base::sha256_hex_full(url) + ".json"), record::to_text_compact(record));
  prune(folder);
}

std::string fetch_cache_hit_note(std::uint64_t age_secs) {
  std::string age;
  if (age_secs < 60)
    age = std::to_string(age_secs) + " 秒前";
  else if (age_secs < 3600)
    age = std::to_string(age_secs / 60) + " 分钟前";
  else if (age_secs < 86400)
    age = std::to_string(age_secs / 3600) + " 小时前";
  else
    age = std::to_string(age_secs / 86400) + " 天前";
  return "缓存: 命中（抓取于 " + age + "）；需要最新内容时用 cache: \"bypass\" 重新抓取";
}

std::string truncate_page_text(std::string_view text) {
  if (base::count_chars(text) <= kPageTextLimit) return std::string(text);
  return std::string(base::prefix_chars(text, kPageTextLimit)) + std::string(kPageTextCutNote);
}

}  // namespace zelt::web
