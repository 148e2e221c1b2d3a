#include "agent/server/web_api/log_routes.hpp"

#include <cstdint>
#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "log/log.hpp"

namespace zelt::web_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;

constexpr std::uint64_t kDefaultTail = 200;

using TailReader = std::vector<std::string> (*)(std::size_t);
using PathOf = std::filesystem::path (*)();

WebHandler tail_handler(TailReader read, PathOf path) {
  return [read, path](const Request& request, const json&) {
    const auto query = server::read_query<TailQuery>(request);
    const std::uint64_t tail = query ? query->tail.value_or(kDefaultTail) : kDefaultTail;
    const std::size_t n = tail > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                                          : static_cast<std::size_t>(tail);
    return json_reply(200, json{{"path", path().string()}, {"lines", read(n)}});
  };
}

}  // namespace

void add_log_routes(server::Router& router, const WebApiState& state) {
  add_web_route(router, state, Method::Get, "/api/logs/app", Input::None,
                tail_handler(&log::read_main_log_tail, &log::main_log_path), server::query_extract<TailQuery>,
                Refusal::Plain);
  add_web_route(router, state, Method::Get, "/api/logs/chat", Input::None,
                tail_handler(&log::read_chat_log_tail, &log::chat_log_path), server::query_extract<TailQuery>,
                Refusal::Plain);
}

}  // namespace zelt::web_api
