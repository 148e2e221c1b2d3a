#include "agent/server/memory_api/memory_api_router.hpp"

#include <limits>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent/server/access.hpp"
#include "agent/server/web_api/json_body.hpp"
#include "agent/server/web_api/query_reader.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"
#include "memory-store/remote/memory_bodies.hpp"
#include "memory-store/remote/memory_routes.hpp"
#include "memory-store/remote/remote_operations.hpp"
#include "memory-store/spills.hpp"
#include "memory-store/status.hpp"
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

Response ok_reply(json members = json::object()) {
  members["ok"] = true;
  return web_api::json_reply(200, members);
}

Response failure(int status, std::string_view text) { return web_api::json_reply(status, {{"error", text}, {"ok", false}}); }

Response unauthorized() { return failure(401, "unauthorized"); }

// A store result: its error as the 500 reply, else the reply built from its value.
template <class T, class Build>
Response answer(Result<T> result, Build build) {
  if (!result) return failure(500, result.error().message);
  if constexpr (std::is_void_v<T>)
    return build();
  else
    return build(std::move(*result));
}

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

// The route frame for a JSON body record: the body, the access check, then the handler (which
// makes its own route check and opens the store).
template <class Body>
using BodyHandler = std::function<Response(const Request&, const Body&)>;

template <class Body>
void add_body_route(server::Router& router, const std::string& token, std::string_view path,
                    BodyHandler<Body> handler) {
  router.add(Method::Post, std::string(path), [token, handler = std::move(handler)](const Request& request) {
    auto body = web_api::read_json_body<Body>(request);
    if (!body) return std::move(body.error());
    if (!server::check_admin_auth(request, token)) return unauthorized();
    return handler(request, *body);
  });
}

// A route that reads no request data.
void add_plain_route(server::Router& router, const std::string& token, Method method, std::string_view path,
                     std::function<Response(const Request&)> handler) {
  router.add(method, std::string(path), [token, handler = std::move(handler)](const Request& request) {
    if (!server::check_admin_auth(request, token)) return unauthorized();
    return handler(request);
  });
}

// Runs `work(backend)` on the opened store, or answers the opening's 500.
template <class Work>
Response with_store(Work work) {
  auto backend = open_memory_store_or_500();
  if (!backend) return std::move(backend.error());
  return work(*backend);
}

template <class T>
json list_json(const std::vector<T>& list) {
  return record::to_json(list);
}

// ---- knowledge ----

Response knowledge_list(const web_api::KnowledgeListQuery& q) {
  return with_store([&](const memory::MemoryBackend& b) {
    const std::uint64_t asked = q.limit.value_or(100);
    const std::int64_t n = asked == 0 ? 1 : asked > 500 ? 500 : static_cast<std::int64_t>(asked);
    const std::string query(base::trim_unicode_space(q.query.value_or("")));
    Result<std::vector<memory_store::KnowledgeEntry>> entries;
    if (!query.empty()) {
      if (q.project_root)
        entries = memory::memory_search_knowledge(b, query, static_cast<std::size_t>(n), q.project_root);
      else
        entries = memory::memory_search_knowledge_all(b, query, static_cast<std::size_t>(n));
    } else if (q.order.value_or("") == "top") {
      entries = q.project_root ? memory::memory_top_knowledge(b, n, q.project_root)
                               : memory::memory_top_knowledge_all(b, n);
    } else {
      entries = memory::memory_list_knowledge(b, n, as_signed(q.offset.value_or(0)));
    }
    if (!entries) return failure(500, entries.error().message);
    const auto status = memory::memory_store_status(b);
    const std::uint64_t total = status ? status->knowledge_count : entries->size();
    return ok_reply({{"entries", list_json(*entries)}, {"total", total}});
  });
}

Response empty_summary(const Request& request) {
  return memory_error_reply(request.headers, 400, "server-err-empty-summary", "Summary cannot be empty");
}

Response knowledge_create(const Request& request, const bodies::KnowledgeCreateBody& body) {
  const std::string summary(base::trim_unicode_space(body.summary));
  if (summary.empty()) return empty_summary(request);
  return with_store([&](const memory::MemoryBackend& b) {
    const std::string detail(base::trim_unicode_space(body.detail));
    const std::string source = body.source_agent.empty() ? "admin" : body.source_agent;
    return answer(memory::memory_add_knowledge(b, summary, detail, source, body.importance, body.sensitivity,
                                               body.project_root, body.scope.value_or("general")),
                  [](std::int64_t id) { return ok_reply({{"id", id}}); });
  });
}

Response knowledge_update(const Request& request, const bodies::KnowledgeUpdateBody& body) {
  const std::string summary(base::trim_unicode_space(body.summary));
  if (summary.empty()) return empty_summary(request);
  return with_store([&](const memory::MemoryBackend& b) {
    return answer(memory::memory_update_knowledge(b, body.id, summary, base::trim_unicode_space(body.detail),
                                                  body.importance, body.sensitivity),
                  [] { return ok_reply(); });
  });
}

Response knowledge_delete(const Request& request, const bodies::KnowledgeIdBody& body) {
  return with_store([&](const memory::MemoryBackend& b) {
    return answer(memory::memory_delete_knowledge(b, body.id), [&](bool removed) {
      if (!removed) return memory_error_reply(request.headers, 404, "server-err-entry-not-found", "Entry not found");
      return ok_reply();
    });
  });
}

Response knowledge_delete_batch(const Request& request, const bodies::KnowledgeBatchDeleteBody& body) {
  if (body.ids.empty()) return memory_error_reply(request.headers, 400, "server-err-empty-ids", "ids is empty");
  return with_store([&](const memory::MemoryBackend& b) {
    return answer(memory::memory_delete_knowledge_batch(b, body.ids),
                  [](std::int64_t deleted) { return ok_reply({{"deleted", deleted}}); });
  });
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

  // 1: the bare status record, in its field order.
  add_plain_route(router, t, Method::Get, routes::kStatus, [](const Request&) {
    return with_store([](const MemoryBackend& b) {
      auto status = memory::memory_store_status(b);
      if (!status) return failure(500, status.error().message);
      return Response::json(200, record::to_text_compact(*status));
    });
  });
  // 2-5: project chunks.
  add_body_route<bodies::ProjectIdBody>(router, t, routes::kClearProject, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_clear_project(b, body.project_id),
                    [](std::int64_t deleted) { return ok_reply({{"deleted", deleted}}); });
    });
  });
  add_body_route<memory_store::ChunkUpsert>(router, t, routes::kUpsertChunk, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_upsert_chunk(b, body), [] { return ok_reply(); });
    });
  });
  add_body_route<bodies::BatchChunksBody>(router, t, routes::kUpsertChunksBatch, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_upsert_chunks_batch(b, body.chunks),
                    [](std::size_t count) { return ok_reply({{"count", count}}); });
    });
  });
  add_body_route<bodies::SearchBody>(router, t, routes::kSearch, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_search_chunks(b, body.project_id, body.query, static_cast<std::size_t>(body.top_k)),
                    [](const auto& hits) { return ok_reply({{"hits", list_json(hits)}}); });
    });
  });
  // 6-11: spills.
  add_body_route<bodies::SpillBody>(router, t, routes::kSpillWithFile, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      std::optional<memory_store::FileStamp> stamp;
      if (body.file_path) stamp = file_stamp(*body.file_path, body.file_mtime, body.file_mtime_ns, body.file_len);
      return answer(memory::memory_spill_with_file(b, body.agent_id, body.tool_name, body.summary, body.content, stamp),
                    [](std::int64_t id) { return ok_reply({{"id", id}}); });
    });
  });
  add_body_route<bodies::FindFileSpillBody>(router, t, routes::kFindFileSpill, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      const auto stamp = file_stamp(body.file_path, body.file_mtime, body.file_mtime_ns, body.file_len);
      const auto found = memory::memory_find_file_spill(b, stamp.path, stamp.mtime_ns, stamp.len);
      if (!found) return ok_reply({{"found", false}});
      return ok_reply({{"found", true}, {"id", found->id}, {"content", found->content}});
    });
  });
  add_body_route<bodies::InvalidateFileSpillsBody>(
      router, t, routes::kInvalidateFileSpills, [](const Request&, const auto& body) {
        return with_store([&](const MemoryBackend& b) {
          // A failed deletion is answered as such, never as "nothing to remove".
          auto removed = memory::dispatch_memory_operation(
              b, [&](memory_store::MemoryStore& s) { return memory_store::invalidate_file_spills_checked(s, body.file_path); },
              [&](const memory_store::RemoteMemoryClient& c) {
                return Result<std::int64_t>(memory_store::remote::memory_invalidate_file_spills(c, body.file_path));
              });
          return answer(std::move(removed), [](std::int64_t n) { return ok_reply({{"removed", n}}); });
        });
      });
  add_body_route<bodies::RecentSpilledBody>(router, t, routes::kRecentSpilledFiles, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_recent_spilled_files(b, body.agent_id, as_signed(body.limit)), [](const auto& rows) {
        json files = json::array();
        for (const auto& row : rows) files.push_back(spilled_file_entry(row));
        return ok_reply({{"files", std::move(files)}});
      });
    });
  });
  add_body_route<bodies::FetchSpillBody>(router, t, routes::kFetchSpill, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_fetch_spill(b, body.id), [](const memory_store::SpillContent& spill) {
        json reply = {{"content", spill.content}, {"file_path", nullptr}, {"file_mtime_ns", nullptr}, {"file_len", nullptr}};
        if (spill.stamp) {
          reply["file_path"] = spill.stamp->path;
          reply["file_mtime_ns"] = spill.stamp->mtime_ns;
          reply["file_len"] = spill.stamp->len;
        }
        return ok_reply(std::move(reply));
      });
    });
  });
  add_body_route<bodies::FetchSpillByHashBody>(router, t, routes::kFetchSpillByHash, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      const auto content = memory::memory_fetch_spill_by_hash(b, body.hash);
      if (!content) return failure(404, "spill not found by hash");
      return ok_reply({{"content", *content}});
    });
  });
  // 12-14: meta and the work log.
  add_body_route<bodies::MetaBody>(router, t, routes::kMeta, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_set_meta(b, body.key, body.value), [] { return ok_reply(); });
    });
  });
  add_body_route<bodies::WorklogBody>(router, t, routes::kWorklog, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_add_worklog(b, body.agent_id, body.project_id, body.turn_start, body.turn_end,
                                               body.summary),
                    [] { return ok_reply(); });
    });
  });
  add_body_route<bodies::WorklogRecentBody>(router, t, routes::kWorklogRecent, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_recent_worklog_project(b, body.agent_id, body.project_id, as_signed(body.limit)),
                    [](const auto& entries) { return ok_reply({{"entries", list_json(entries)}}); });
    });
  });
  // 15-20: notes and upkeep.
  add_body_route<bodies::NoteBody>(router, t, routes::kNotes, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_add_note(b, body.note_type, body.summary, body.detail, body.agent_id,
                                            body.importance, body.project_root, body.scope.value_or("general")),
                    [](std::int64_t id) { return ok_reply({{"id", id}}); });
    });
  });
  add_body_route<bodies::SupersedeBody>(router, t, routes::kNotesSupersede, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_supersede_note(b, body.old_id, body.new_id),
                    [](bool marked) { return ok_reply({{"marked", marked}}); });
    });
  });
  add_body_route<bodies::NotesSearchBody>(router, t, routes::kNotesSearch, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_search_notes(b, body.query, body.agent_id, static_cast<std::size_t>(body.top_k),
                                                body.project_root),
                    [](const auto& notes) { return ok_reply({{"notes", list_json(notes)}}); });
    });
  });
  add_body_route<bodies::NotesByTypeBody>(router, t, routes::kNotesByType, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_notes_by_type(b, body.note_type, body.agent_id, static_cast<std::size_t>(body.top_k),
                                                 body.project_root),
                    [](const auto& notes) { return ok_reply({{"notes", list_json(notes)}}); });
    });
  });
  add_body_route<bodies::AgentIdBody>(router, t, routes::kNotesClear, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_clear_notes(b, body.agent_id),
                    [](std::int64_t deleted) { return ok_reply({{"deleted", deleted}}); });
    });
  });
  add_body_route<bodies::AgentIdBody>(router, t, routes::kAutoCleanup, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      // A failed step is answered as such, never as a clean store.
      auto cleaned = memory::dispatch_memory_operation(
          b, [&](memory_store::MemoryStore& s) { return memory_store::auto_cleanup_checked(s, body.agent_id); },
          [&](const memory_store::RemoteMemoryClient& c) {
            memory_store::remote::memory_auto_cleanup(c, body.agent_id);
            return Result<void>{};
          });
      return answer(std::move(cleaned), [] { return ok_reply(); });
    });
  });
  // 21-24: knowledge.
  // The query is read like a body: its refusal comes before the access check.
  router.add(Method::Get, std::string(routes::kKnowledge), [t](const Request& request) {
    auto query = web_api::read_query<web_api::KnowledgeListQuery>(request);
    if (!query) return std::move(query.error());
    if (!server::check_admin_auth(request, t)) return unauthorized();
    return knowledge_list(*query);
  });
  add_body_route<bodies::KnowledgeCreateBody>(router, t, routes::kKnowledge, knowledge_create);
  add_body_route<bodies::KnowledgeUpdateBody>(router, t, routes::kKnowledgeUpdate, knowledge_update);
  add_body_route<bodies::KnowledgeIdBody>(router, t, routes::kKnowledgeDelete, knowledge_delete);
  add_body_route<bodies::KnowledgeBatchDeleteBody>(router, t, routes::kKnowledgeDeleteBatch, knowledge_delete_batch);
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
