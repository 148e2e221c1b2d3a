// The memory API's routes of the store's status, the project chunks and the spills (1 to 11).
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent/server/memory_api/memory_api_frame.hpp"
#include "base/record/record.hpp"
#include "memory-store/remote/memory_bodies.hpp"
#include "memory-store/remote/memory_routes.hpp"
#include "memory-store/remote/remote_operations.hpp"
#include "memory-store/spills.hpp"
#include "memory-store/status.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory_api {

using nlohmann::json;
using server::Method;
using server::Request;
using server::Response;
namespace routes = memory_store::routes;
namespace bodies = memory_store::bodies;

void add_store_routes(server::Router& router, const std::string& t) {
  using memory::MemoryBackend;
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
  add_body_route<bodies::UpsertChunkBody>(router, t, routes::kUpsertChunk, [](const Request&, const auto& body) {
    return with_store([&](const MemoryBackend& b) {
      return answer(memory::memory_upsert_chunk(b, static_cast<const memory_store::ChunkUpsert&>(body)),
                    [] { return ok_reply(); });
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
}

}  // namespace zelt::memory_api
