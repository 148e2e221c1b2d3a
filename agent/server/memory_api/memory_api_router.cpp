#include "agent/server/memory_api/memory_api_router.hpp"

#include <limits>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent/server/access.hpp"
#include "agent/server/memory_api/memory_api_frame.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "memory-store/remote/memory_bodies.hpp"
#include "memory-store/remote/memory_routes.hpp"
#include "memory-store/spills.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;
using server::Response;
namespace routes = memory_store::routes;
namespace bodies = memory_store::bodies;

std::mutex services_mu;
MemoryStoreOpener store_opener;     // guarded by services_mu
DreamingServices dreaming;          // guarded by services_mu

MemoryStoreOpener current_opener() {
  std::lock_guard lock(services_mu);
  return store_opener;
}

DreamingServices current_dreaming() {
  std::lock_guard lock(services_mu);
  return dreaming;
}

// ---- dreaming sweep and status (the dreaming subsystem's services) ----

Response dreaming_sweep(const Request&) {
  const auto services = current_dreaming();
  if (!services.run_forced_sweep) return failure(500, kDreamingNotAvailable);
  return answer(services.run_forced_sweep(), [](const DreamingSweepCounts& c) {
    return ok_reply({{"light_count", c.light_count},
                     {"rem_themes", c.rem_themes},
                     {"deep_promoted", c.deep_promoted},
                     {"staged", c.staged}});
  });
}

Response dreaming_status(const Request&) {
  const auto services = current_dreaming();
  if (!services.format_status) return failure(500, kDreamingNotAvailable);
  return ok_reply({{"status", services.format_status()}});
}

}  // namespace

Response ok_reply(json members) {
  members["ok"] = true;
  return web_api::json_reply(200, members);
}

Response failure(int status, std::string_view text) { return web_api::json_reply(status, {{"error", text}, {"ok", false}}); }

Response unauthorized() { return failure(401, "unauthorized"); }

// The modification time of a stamp: the nanoseconds when given, else the seconds × 10^9, held
// at the ends of the signed 64-bit range.
std::int64_t stamp_mtime_ns(std::optional<std::int64_t> mtime_ns, std::int64_t mtime_secs) {
  if (mtime_ns) return *mtime_ns;
  constexpr std::int64_t kNs = 1'000'000'000;
  std::int64_t product = 0;
  if (__builtin_mul_overflow(mtime_secs, kNs, &product))
    return mtime_secs > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return product;
}

memory_store::FileStamp file_stamp(std::string path, std::int64_t mtime_secs, std::optional<std::int64_t> mtime_ns,
                                   std::optional<std::uint64_t> len) {
  return memory_store::FileStamp{std::move(path), stamp_mtime_ns(mtime_ns, mtime_secs), len.value_or(0)};
}

json spilled_file_entry(const memory_store::Row& row) {
  return {{"id", row.id},
          {"path", row.path},
          {"mtime_ns", row.mtime_ns ? json(*row.mtime_ns) : json(nullptr)},
          {"len", row.len ? json(*row.len) : json(nullptr)},
          {"mtime", row.mtime_ns ? *row.mtime_ns / 1'000'000'000 : 0}};
}

std::int64_t as_signed(std::uint64_t n) {
  return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(n);
}

// A route that reads no request data.
void add_plain_route(server::Router& router, const std::string& token, Method method, std::string_view path,
                     std::function<Response(const Request&)> handler) {
  router.add(method, std::string(path), [token, handler = std::move(handler)](const Request& request) {
    if (!server::check_admin_auth(request, token)) return unauthorized();
    return handler(request);
  });
}

std::expected<memory::MemoryBackend, Response> open_memory_store_or_500() {
  const auto opener = current_opener();
  auto backend = opener ? opener() : memory::api_local_backend();
  if (!backend) return std::unexpected(failure(500, backend.error().message));
  return std::move(*backend);
}

void install_memory_store_opener(MemoryStoreOpener opener) {
  std::lock_guard lock(services_mu);
  store_opener = std::move(opener);
}

void install_dreaming_services(DreamingServices services) {
  std::lock_guard lock(services_mu);
  dreaming = std::move(services);
}

Response memory_error_reply(const server::HeaderList& headers, int status, std::string_view message_id,
                            std::string_view english) {
  return failure(status, web_api::localize_message(web_api::request_locale(headers), message_id, english));
}

server::Router memory_api_router(std::string admin_token) {
  using memory::MemoryBackend;
  server::Router router;
  const std::string& t = admin_token;

  add_store_routes(router, t);
  add_note_routes(router, t);
  add_knowledge_routes(router, t);
  // 25-28: the recall log, meta get, filtered notes.
  add_body_route<bodies::RecallBody>(router, t, routes::kRecall, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_record_recall(b, body.key_text, body.source_type, body.agent_id),
                    [] { return ok_reply(); });
    });
  });
  add_body_route<bodies::RecallCountBody>(router, t, routes::kRecallCount, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_recall_count(b, body.key_text),
                    [](std::uint32_t count) { return ok_reply({{"count", count}}); });
    });
  });
  add_body_route<bodies::MetaGetBody>(router, t, routes::kMetaGet, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_get_meta(b, body.key), [](const std::optional<std::string>& value) {
        return ok_reply({{"value", value ? json(*value) : json(nullptr)}});
      });
    });
  });
  add_body_route<bodies::NotesFilteredBody>(router, t, routes::kNotesRecentFiltered, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_recent_notes_filtered(b, body.agent_id, body.since_ts, body.max_importance,
                                                         as_signed(body.limit)),
                    [](const auto& notes) { return ok_reply({{"notes", list_json(notes)}}); });
    });
  });
  // 29-35: dreaming.
  add_body_route<bodies::DreamStagingBody>(router, t, routes::kDreamStaging, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_stage_dream(b, body.agent_id, body.summary, body.detail, body.score),
                    [](std::int64_t id) { return ok_reply({{"id", id}}); });
    });
  });
  add_body_route<bodies::LimitBody>(router, t, routes::kDreamStagingPending, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_pending_dream_staging(b, as_signed(body.limit)),
                    [](const auto& entries) { return ok_reply({{"entries", list_json(entries)}}); });
    });
  });
  add_body_route<bodies::DreamStagingMarkBody>(router, t, routes::kDreamStagingMark, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_mark_dream_staging(b, body.id, body.status), [] { return ok_reply(); });
    });
  });
  add_body_route<bodies::DreamPromotionBody>(router, t, routes::kDreamPromotions, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_record_dream_promotion(b, body.agent_id, body.summary, body.detail,
                                                          body.target_type, body.target_id, body.score, body.phase),
                    [](std::int64_t id) { return ok_reply({{"id", id}}); });
    });
  });
  add_body_route<bodies::LimitBody>(router, t, routes::kDreamPromotionsList, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_list_dream_promotions(b, as_signed(body.limit)),
                    [](const auto& entries) { return ok_reply({{"entries", list_json(entries)}}); });
    });
  });
  add_plain_route(router, t, Method::Post, routes::kDreamSweep, dreaming_sweep);
  add_plain_route(router, t, Method::Get, routes::kDreamStatus, dreaming_status);
  return router;
}

}  // namespace zelt::memory_api
