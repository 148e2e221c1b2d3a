// The frame the memory API's handlers share (memory_api_router.cpp and the *_routes.cpp files):
// the replies, the route kinds (body record or none, each with the admin check) and the store
// opening. Included only by the library's files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/server/access.hpp"
#include "agent/server/memory_api/memory_api_router.hpp"
#include "agent/server/web_api/json_body.hpp"
#include "base/record/record.hpp"
#include "memory-store/spills.hpp"

namespace zelt::memory_api {

// {"ok": true} with `members`.
server::Response ok_reply(nlohmann::json members = nlohmann::json::object());
// `status` with {"error": text, "ok": false}.
server::Response failure(int status, std::string_view text);
server::Response unauthorized();

// A store result: its error as the 500 reply, else the reply built from its value.
template <class T, class Build>
server::Response answer(Result<T> result, Build build) {
  if (!result) return failure(500, result.error().message);
  if constexpr (std::is_void_v<T>)
    return build();
  else
    return build(std::move(*result));
}

// A spill's file stamp from the request's fields.
memory_store::FileStamp file_stamp(std::string path, std::int64_t mtime_secs, std::optional<std::int64_t> mtime_ns,
                                   std::optional<std::uint64_t> len);
// One entry of the recently spilled files.
nlohmann::json spilled_file_entry(const memory_store::Row& row);
// `n`, held at the largest signed 64-bit value.
std::int64_t as_signed(std::uint64_t n);

// A route that reads no request data.
void add_plain_route(server::Router& router, const std::string& token, server::Method method, std::string_view path,
                     std::function<server::Response(const server::Request&)> handler);

// The route frame for a JSON body record: the body, the access check, then `handler` (which
// makes its own route check and opens the store), called as handler(request, body).
template <class Body, class Handler>
void add_body_route(server::Router& router, const std::string& token, std::string_view path, Handler handler) {
  router.add(server::Method::Post, std::string(path), [token, handler = std::move(handler)](const server::Request& request) {
    auto body = web_api::read_json_body<Body>(request);
    if (!body) return std::move(body.error());
    if (!server::check_admin_auth(request, token)) return unauthorized();
    return handler(request, *body);
  });
}

// Runs `work(backend)` on the opened store, or answers the opening's 500.
template <class Work>
server::Response with_store(Work work) {
  auto backend = open_memory_store_or_500();
  if (!backend) return std::move(backend.error());
  return work(*backend);
}

template <class T>
nlohmann::json list_json(const std::vector<T>& list) {
  return record::to_json(list);
}

// The routes of the store's status, the project chunks and the spills (1 to 11,
// memory_api_store_routes.cpp), and those of the meta, the work log, the notes and the upkeep
// (12 to 20, memory_api_note_routes.cpp). Each file instantiates the body readers of its own routes.
void add_store_routes(server::Router& router, const std::string& t);
void add_note_routes(server::Router& router, const std::string& t);
// The routes of the knowledge entries (21 to 24, memory_api_knowledge_routes.cpp).
void add_knowledge_routes(server::Router& router, const std::string& t);

}  // namespace zelt::memory_api
