// The page-fetch cache on disk: one compact JSON file per URL (named by the URL's SHA-256) with
// the body and the time it was fetched, an age check on read and a cap of 500 files; plus the
// note printed on a hit and the length cap of a returned page text. The cache never fails a
// fetch: every read problem is a miss, every write problem is ignored. No lock is taken: files
// are replaced atomically, so a reader sees a whole record or none. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/record/record.hpp"
#include "base/time.hpp"

namespace zelt::web {

struct FetchCacheEntry {
  std::string url;
  // Whole seconds since the Unix epoch when it was written (0 for a clock before the epoch).
  std::uint64_t fetched_at = 0;
  std::string body;
};

constexpr auto record_fields(record::of<FetchCacheEntry>) {
  using R = FetchCacheEntry;
  return record::describe<R>("FetchCacheEntry", record::field("url", &R::url),
                             record::field("fetched_at", &R::fetched_at), record::field("body", &R::body));
}

struct FetchCacheHit {
  std::string body;
  std::uint64_t age_secs = 0;
};

// The most ".json" files the cache folder keeps.
inline constexpr std::size_t kFetchCacheLimit = 500;

// $ZELT_AI_FETCH_CACHE_DIR as it is when set (and valid UTF-8), else "fetch_cache" in the data
// directory.
std::filesystem::path fetch_cache_dir();

// The cache file of `url`: fetch_cache_dir / (64 hex digits of its SHA-256) + ".json".
std::filesystem::path fetch_cache_file_path(std::string_view url);

// The cached body of `url` and its age when a record for exactly this URL is at most
// `max_age_secs` old by `clock`; otherwise nothing (a stale file stays).
std::optional<FetchCacheHit> read_fetch_cache(std::string_view url, std::uint64_t max_age_secs,
                                              const base::WallClock& clock = base::system_wall_clock());

// Stores `body` for `url` (replacing any earlier record), then removes the oldest ".json" files
// (by modification time) beyond kFetchCacheLimit; other files are never touched. Silent.
void write_fetch_cache(std::string_view url, std::string_view body,
                       const base::WallClock& clock = base::system_wall_clock());

// "缓存: 命中（抓取于 {age}）；需要最新内容时用 cache: \"bypass\" 重新抓取" with the age in seconds,
// minutes, hours or days (rounded down).
std::string fetch_cache_hit_note(std::uint64_t age_secs);

// The most characters of page text a fetch returns, and the note after a cut text.
inline constexpr std::size_t kPageTextLimit = 12000;
inline constexpr std::string_view kPageTextCutNote = "\n（正文过长，已截断）";

// `text` when it holds at most kPageTextLimit characters, else its first kPageTextLimit
// characters followed by kPageTextCutNote.
std::string truncate_page_text(std::string_view text);

}  // namespace zelt::web
