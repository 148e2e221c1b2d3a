// The memory API's routes of the meta, the work log, the notes and the upkeep (12 to 20).
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent/server/memory_api/memory_api_frame.hpp"
#include "memory-store/remote/memory_bodies.hpp"
#include "memory-store/remote/memory_routes.hpp"
#include "memory-store/remote/remote_operations.hpp"
#include "memory-store/status.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory_api {

using nlohmann::json;
using server::Request;
using server::Response;
namespace routes = memory_store::routes;
namespace bodies = memory_store::bodies;

void add_note_routes(server::Router& router, const std::string& t) {
  using memory::MemoryBackend;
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
}

}  // namespace zelt::memory_api
