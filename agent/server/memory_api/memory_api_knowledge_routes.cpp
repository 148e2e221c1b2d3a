// The memory API's routes of the knowledge entries (21 to 24): the list and search, creation,
// update and deletion.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/server/access.hpp"
#include "agent/server/memory_api/memory_api_frame.hpp"
#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "base/utf8.hpp"
#include "memory-store/remote/memory_bodies.hpp"
#include "memory-store/remote/memory_routes.hpp"
#include "memory-store/status.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory_api {

namespace {

using server::Method;
using server::Request;
using server::Response;
namespace routes = memory_store::routes;
namespace bodies = memory_store::bodies;

Response knowledge_list(const web_api::KnowledgeListQuery& q) {
  return with_store([&](const memory::MemoryBackend& b) {
    const std::uint64_t asked = q.limit;
    const std::int64_t n = asked == 0 ? 1 : asked > 500 ? 500 : static_cast<std::int64_t>(asked);
    const std::string query(base::trim_unicode_space(q.query));
    Result<std::vector<memory_store::KnowledgeEntry>> entries;
    if (!query.empty()) {
      if (q.project_root)
        entries = memory::memory_search_knowledge(b, query, static_cast<std::size_t>(n), q.project_root);
      else
        entries = memory::memory_search_knowledge_all(b, query, static_cast<std::size_t>(n));
    } else if (q.order == "top") {
      entries = q.project_root ? memory::memory_top_knowledge(b, n, q.project_root)
                               : memory::memory_top_knowledge_all(b, n);
    } else {
      entries = memory::memory_list_knowledge(b, n, as_signed(q.offset));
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

}  // namespace

void add_knowledge_routes(server::Router& router, const std::string& t) {
  // 21-24: knowledge.
  // The query is read like a body: its refusal comes before the access check.
  router.add(Method::Get, std::string(routes::kKnowledge), [t](const Request& request) {
    auto query = server::read_query<web_api::KnowledgeListQuery>(request);
    if (!query) return std::move(query.error());
    if (!server::check_admin_auth(request, t)) return unauthorized();
    return knowledge_list(*query);
  });
  add_body_route<bodies::KnowledgeCreateBody>(router, t, routes::kKnowledge, knowledge_create);
  add_body_route<bodies::KnowledgeUpdateBody>(router, t, routes::kKnowledgeUpdate, knowledge_update);
  add_body_route<bodies::KnowledgeIdBody>(router, t, routes::kKnowledgeDelete, knowledge_delete);
  add_body_route<bodies::KnowledgeBatchDeleteBody>(router, t, routes::kKnowledgeDeleteBatch, knowledge_delete_batch);
}

}  // namespace zelt::memory_api
