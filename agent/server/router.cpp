#include "agent/server/router.hpp"

#include <cassert>

#include "base/utf8.hpp"

namespace zelt::server {

namespace {

// The segments of a path between its slashes ("/a/b" gives "", "a", "b").
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  while (true) {
    const std::size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

bool is_parameter(std::string_view segment) { return segment.size() > 1 && segment.front() == ':'; }

// Per segment of `pattern`, whether it is literal; nothing when `path` does not have its shape.
std::optional<std::vector<bool>> literal_shape(std::string_view pattern, std::string_view path) {
  if (pattern == path) return std::vector<bool>(path_segments(path).size(), true);
  if (pattern.find(':') == std::string_view::npos) return std::nullopt;
  const auto wanted = path_segments(pattern);
  const auto given = path_segments(path);
  if (wanted.size() != given.size()) return std::nullopt;
  std::vector<bool> shape;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (is_parameter(wanted[i])) {
      if (given[i].empty()) return std::nullopt;
      shape.push_back(false);
    } else {
      if (wanted[i] != given[i]) return std::nullopt;
      shape.push_back(true);
    }
  }
  return shape;
}

// A path segment with its percent escapes decoded ("+" stays itself); an error when the bytes are
// not UTF-8 text.
std::expected<std::string, std::string> decode_segment(std::string_view segment) {
  std::string out = percent_decode(segment, PlusSign::Literal);
  if (!base::is_valid_utf8(out)) return std::unexpected("Invalid URL: a path segment is not valid UTF-8");
  return out;
}

}  // namespace

std::optional<std::expected<std::vector<std::string>, std::string>> path_parameters(std::string_view pattern,
                                                                                    std::string_view path) {
  if (!literal_shape(pattern, path)) return std::nullopt;
  const auto wanted = path_segments(pattern);
  const auto given = path_segments(path);
  std::vector<std::string> parameters;
  for (std::size_t i = 0; i < wanted.size() && i < given.size(); ++i) {
    if (!is_parameter(wanted[i])) continue;
    auto decoded = decode_segment(given[i]);
    if (!decoded) return std::expected<std::vector<std::string>, std::string>(std::unexpected(decoded.error()));
    parameters.push_back(std::move(*decoded));
  }
  return parameters;
}

Router& Router::add(Method method, std::string path, Handler handler, Execution execution) {
  for ([[maybe_unused]] const Route& r : routes_) assert(!(r.method == method && r.path == path));
  const std::size_t index = routes_.size();
  Pattern pattern{index, {}, 0};
  bool has_parameter = false;
  for (const std::string_view segment : path_segments(path)) {
    if (is_parameter(segment)) {
      has_parameter = true;
    } else {
      pattern.literal_mask |= std::uint64_t{1} << (63 - pattern.segments.size());
    }
    pattern.segments.emplace_back(segment);
  }
  assert(!has_parameter || pattern.segments.size() <= 64);
  if (has_parameter) patterns_.push_back(std::move(pattern));
  // A path equal to a route's own text matches it with every segment literal, ":name" included.
  exact_[path].push_back(index);
  routes_.push_back(Route{method, std::move(path), std::move(handler), execution});
  return *this;
}

Router& Router::add_with_parameters(Method method, std::string path, ParameterHandler handler, Execution execution) {
  Handler wrapped = [pattern = path, handler = std::move(handler)](const Request& request) -> Response {
    auto parameters = path_parameters(pattern, request.path);
    if (!parameters) return Response::empty(404);
    if (!*parameters) {
      Response refusal;
      refusal.status = 400;
      refusal.headers.emplace_back("content-type", "text/plain; charset=utf-8");
      refusal.body = parameters->error();
      return refusal;
    }
    return handler(request, **parameters);
  };
  return add(method, std::move(path), std::move(wrapped), execution);
}

Router& Router::merge(Router other) {
  for (Route& r : other.routes_) add(r.method, std::move(r.path), std::move(r.handler), r.execution);
  return *this;
}

Router::Matches Router::matching(std::string_view path) const {
  Matches found;
  if (const auto exact = exact_.find(path); exact != exact_.end()) {
    found.exact = exact->second;  // all segments literal: no parameter route's shape beats it
    return found;
  }
  if (patterns_.empty()) return found;
  const std::vector<std::string_view> given = path_segments(path);
  std::uint64_t best = 0;
  for (const Pattern& p : patterns_) {
    if (p.segments.size() != given.size() || p.literal_mask < best) continue;
    bool fits = true;
    for (std::size_t i = 0; i < given.size() && fits; ++i) {
      const bool literal = (p.literal_mask >> (63 - i)) & 1;
      fits = literal ? p.segments[i] == given[i] : !given[i].empty();
    }
    if (!fits) continue;
    if (p.literal_mask > best) {
      best = p.literal_mask;
      found.patterns.clear();
    }
    found.patterns.push_back(p.route);
  }
  return found;
}

bool Router::may_block(const Request& request) const {
  const Method wanted = request.method == Method::Head ? Method::Get : request.method;
  const Matches found = matching(request.path);
  for (const std::size_t index : found.indices()) {
    const Route* r = &routes_[index];
    if (r->method == request.method || r->method == wanted) return r->execution == Execution::Blocking;
  }
  return false;
}

Response Router::dispatch(const Request& request) const {
  const Route* get_route = nullptr;
  std::string allow;
  const Matches found = matching(request.path);
  for (const std::size_t index : found.indices()) {
    const Route* r = &routes_[index];
    if (r->method == request.method) return r->handler(request);
    if (r->method == Method::Get) get_route = r;
    if (!allow.empty()) allow += ", ";
    allow += method_word(r->method);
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
