// The page tools of the agent: `fetch_url` (one page as readable text), `download_file` (one file
// saved under the write roots) and the site copier behind `copy_website`. Every address they
// fetch, the start address and each redirect, goes through the web library's guarded fetch; files
// are written only through the write-root check and the overwrite helper. Blocks the calling
// thread; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"
#include "ai/web/fetch_checked.hpp"
#include "ai/web_search/search_types.hpp"
#include "base/time.hpp"

namespace zelt::tools::builtin {

// Keeps network page fetches at least `interval` apart: a fetch that comes sooner waits for the
// rest of the interval. Cache answers never pass through it. Thread-safe.
class FetchPacer {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  using Sleep = std::function<void(std::chrono::steady_clock::duration)>;
  // The steady clock and a real sleep when empty.
  explicit FetchPacer(std::chrono::steady_clock::duration interval, Now now = {}, Sleep sleep = {});
  // Waits until the interval since the previous network fetch has passed, then counts this one.
  void wait_turn();

 private:
  std::chrono::steady_clock::duration interval_;
  Now now_;
  Sleep sleep_;
  std::mutex mutex_;
  bool any_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// The process-wide pacer of `fetch_url`: one network fetch every 3 seconds.
FetchPacer& fetch_url_pacer();

// The most bytes of a page `fetch_url` reads (the rest is cut), and of a download.
inline constexpr std::size_t kFetchPageByteLimit = 256 * 1024;
inline constexpr std::size_t kDownloadByteLimit = 100 * 1024 * 1024;

// What the page tools reach outside; tests give a direct client, a fake resolver and a pacer of
// their own clock. Null members take the process-wide ones.
struct WebToolDeps {
  const http::HttpClient* client = nullptr;
  const web::HostResolver* resolver = nullptr;
  FetchPacer* pacer = nullptr;
  base::WallClock cache_clock;
  // The paid page-fetch service used when `web_search.fetch_provider` is "deepseek".
  const web_search::SearchTransport* search_transport = nullptr;
};

// `fetch_url`: arguments `url` (required), `query`, `format` ("full" default or "plain"),
// `cache` ("auto" default, "bypass", "only") and `allow_insecure`. With the fetch provider set to
// DeepSeek the page is read through that service instead (the service fetches it, so no address of
// this host is reached), its text cached under "\tdeepseek:" and the address.
std::expected<std::string, std::string> fetch_url_tool(const nlohmann::json& arguments, const ToolContext& context,
                                                       const WebToolDeps& deps = {});

// `download_file`: arguments `url` (required) and `save_path` (default: the work root and the
// last path segment of the address).
std::expected<std::string, std::string> download_file_tool(const nlohmann::json& arguments,
                                                           const ToolContext& context, const WebToolDeps& deps = {});

// The site copier: arguments `url` (required), `depth` (default 2, at most 5) and
// `allow_insecure`. Pages of the start address's authority only, saved under the work root in a
// folder named after that authority.
std::expected<std::string, std::string> copy_website_tool(const nlohmann::json& arguments, const ToolContext& context,
                                                          const WebToolDeps& deps = {});

// `web_search`: arguments `query` (required) and `provider` (a provider word; the settings'
// default when absent or not recognised). The hits behind the external-content notice; in a
// scheduled task the query gets the year and the text a base-date line first.
std::expected<std::string, std::string> web_search_tool(const nlohmann::json& arguments, const ToolContext& context,
                                                        const WebToolDeps& deps = {});

// The default file name of a download from `url`: its last non-empty path segment without query
// or fragment, "download" when there is none; refused when it cannot stand as one path component.
std::expected<std::string, std::string> download_file_name(std::string_view url);

}  // namespace zelt::tools::builtin
