#include "agent/server/router.hpp"

#include <cassert>

namespace zelt::server {

Router& Router::add(Method method, std::string path, Handler handler, Execution execution) {
  for ([[maybe_unused]] const Route& r : routes_) assert(!(r.method == method && r.path == path));
  routes_.push_back(Route{method, std::move(path), std::move(handler), execution});
  return *this;
}

Router& Router::merge(Router other) {
  for (Route& r : other.routes_) add(r.method, std::move(r.path), std::move(r.handler), r.execution);
  return *this;
}

bool Router::may_block(const Request& request) const {
  const Method wanted = request.method == Method::Head ? Method::Get : request.method;
  for (const Route& r : routes_) {
    if (r.path != request.path) continue;
    if (r.method == request.method || r.method == wanted) return r.execution == Execution::Blocking;
  }
  return false;
}

Response Router::dispatch(const Request& request) const {
  const Route* get_route = nullptr;
  std::string allow;
  for (const Route& r : routes_) {
    if (r.path != request.path) continue;
    if (r.method == request.method) return r.handler(request);
    if (r.method == Method::Get) get_route = &r;
    if (!allow.empty()) allow += ", ";
    allow += method_word(r.method);
  }
  if (request.method == Method::Head && get_route != nullptr) {
    Response response = get_route->handler(request);
    response.body.clear();
    response.streamed_body = nullptr;
    return response;
  }
  if (allow.empty()) return Response::empty(404);
  if (get_route != nullptr) allow += ", HEAD";
  Response response = Response::empty(405);
  response.headers.emplace_back("allow", std::move(allow));
  return response;
}

}  // namespace zelt::server
