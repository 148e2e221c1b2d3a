// The router: a plain table of routes (method and exact path → handler). A path no route has is
// answered 404 with an empty body; a known path with another method 405 with an `Allow` header
// naming the path's methods; a HEAD of a GET route runs the GET handler and drops the body.
// Handlers may block (they run on the server's worker pool, never on a network thread).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "agent/server/http_exchange.hpp"

namespace zelt::server {

using Handler = std::function<Response(const Request&)>;

// Where a handler runs: on the worker pool (it may block: files, databases, child processes,
// sessions), or right on the network thread for the few that only build their answer in memory.
enum class Execution { Blocking, Inline };

struct Route {
  Method method;
  std::string path;
  Handler handler;
  Execution execution = Execution::Blocking;
};

class Router {
 public:
  // Adds a route; a second route of the same method and path is a programming error.
  Router& add(Method method, std::string path, Handler handler, Execution execution = Execution::Blocking);
  // Adds every route of `other` (the families' path sets are disjoint).
  Router& merge(Router other);

  // Answers `request` by the table. Any thread; the table must not change while requests run.
  Response dispatch(const Request& request) const;

  // Whether `dispatch` of `request` may block: true for a route added as Blocking; the empty 404
  // and 405 answers and Inline routes never block. Any thread.
  bool may_block(const Request& request) const;

  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace zelt::server
