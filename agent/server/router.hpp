// The router: a plain table of routes (method and path → handler). A route's path is exact, or
// holds parameter segments (":name") that each match one non-empty segment; where a literal and a
// parameter route both match, the one with the literal segment earlier wins. A path no route has is
// answered 404 with an empty body; a known path with another method 405 with an `Allow` header
// naming the path's methods; a HEAD of a GET route runs the GET handler and drops the body.
// Handlers may block (they run on the server's worker pool, never on a network thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent/server/http_exchange.hpp"

namespace zelt::server {

using Handler = std::function<Response(const Request&)>;
// A handler of a route with parameter segments: the decoded texts of its ":name" segments, in
// the order of the route's path.
using ParameterHandler = std::function<Response(const Request&, const std::vector<std::string>& parameters)>;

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
  // Adds a route whose path holds ":name" segments. The framework decodes each such segment
  // (percent escapes) before the handler runs; a segment that does not decode to UTF-8 text is
  // answered 400 with a plain-text reason and the handler is not called.
  Router& add_with_parameters(Method method, std::string path, ParameterHandler handler,
                              Execution execution = Execution::Blocking);
  // Adds every route of `other` (the families' path sets are disjoint).
  Router& merge(Router other);

  // Answers `request` by the table. Any thread; the table must not change while requests run.
  Response dispatch(const Request& request) const;

  // Whether `dispatch` of `request` may block: true for a route added as Blocking; the empty 404
  // and 405 answers and Inline routes never block. Any thread.
  bool may_block(const Request& request) const;

  const std::vector<Route>& routes() const { return routes_; }

 private:
  // The routes that answer a path, by index into routes_ in the order they were added.
  struct Matches {
    std::span<const std::size_t> exact;  // into exact_: the path is a route's own path text
    std::vector<std::size_t> patterns;   // else the parameter routes of the best shape
    std::span<const std::size_t> indices() const { return exact.empty() ? std::span(patterns) : exact; }
  };
  // The routes that answer `path`: those of the path shape with the earliest literal segments only.
  Matches matching(std::string_view path) const;

  // A route whose path has ":name" segments: its segments, and per segment whether it is literal,
  // the first segment in the highest bit (so a greater mask has its literal segments earlier).
  struct Pattern {
    std::size_t route = 0;
    std::vector<std::string> segments;
    std::uint64_t literal_mask = 0;
  };

  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
  };

  std::vector<Route> routes_;
  // Looked up by every request, so a request's path is not compared with every route: the routes
  // without parameter segments by their path, and those with them apart.
  std::unordered_map<std::string, std::vector<std::size_t>, PathHash, std::equal_to<>> exact_;
  std::vector<Pattern> patterns_;
};

// The decoded texts of the ":name" segments of `pattern` in `path`, in order: nothing when `path`
// does not have the pattern's shape, an error text when a segment does not decode to UTF-8.
std::optional<std::expected<std::vector<std::string>, std::string>> path_parameters(std::string_view pattern,
                                                                                    std::string_view path);

}  // namespace zelt::server
