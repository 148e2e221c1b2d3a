// The memory API: the routes under /api/memory/ through which other processes (a remote memory
// backend, the console) use this server's memory store. Every handler runs the same frame: the
// body record is read first (the framework's plain-text refusals), then the admin check (401
// {"error":"unauthorized","ok":false} in every locale), then the route's own check, then the
// process-wide store of the memory routes is opened (500 with the opening's text, retried on the
// next request), then the one store operation runs (500 with its text unchanged on failure).
// Handlers run on the server's worker pool; the store's lock keeps operations from overlapping.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/server/router.hpp"
#include "base/error.hpp"
#include "memory/store/memory_backend.hpp"

namespace zelt::memory_api {

// Opens the memory routes' store (memory::api_local_backend unless a test installs another
// opener); a failure is the finished 500 reply {"error": the opening's text, "ok": false}.
std::expected<memory::MemoryBackend, server::Response> open_memory_store_or_500();

// The opener behind open_memory_store_or_500; an empty function restores the default.
using MemoryStoreOpener = std::function<Result<memory::MemoryBackend>()>;
void install_memory_store_opener(MemoryStoreOpener opener);

// `status` with {"error": the text of `message_id` in the request's locale (else `english`),
// "ok": false}.
server::Response memory_error_reply(const server::HeaderList& headers, int status, std::string_view message_id,
                                    std::string_view english);

// The four counts of a completed dreaming sweep.
struct DreamingSweepCounts {
  std::uint64_t light_count = 0;
  std::uint64_t rem_themes = 0;
  std::uint64_t deep_promoted = 0;
  std::uint64_t staged = 0;
};

// The dreaming services behind POST /api/memory/dreaming/sweep (forced, with the current
// configuration) and GET /api/memory/dreaming/status. Until the dreaming subsystem installs
// them, both routes answer 500 "dreaming is not available in this build".
struct DreamingServices {
  std::function<Result<DreamingSweepCounts>()> run_forced_sweep;
  std::function<std::string()> format_status;
};
void install_dreaming_services(DreamingServices services);

// The text of the dreaming seam while nothing is installed.
inline constexpr std::string_view kDreamingNotAvailable = "dreaming is not available in this build";

// The router of the memory API's 35 paths (36 handlers), GET routes answering HEAD too.
server::Router memory_api_router(std::string admin_token);

}  // namespace zelt::memory_api
