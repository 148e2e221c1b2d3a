// Test helpers of the search adapters: a transport whose every base address is one loopback
// server (or several), with proxies off and a short bound, and the fixture files.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ai/web_search/search_types.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/source_root.hpp"

namespace zelt::web_search::testing {

inline SearchTransport transport_to(const http::testing::ScriptedHttpServer& server) {
  SearchTransport t;
  const std::string base = server.url();
  t.endpoints = SearchEndpoints{base, base, base, base, base, base, base, base, base, base, base};
  t.endpoints.arxiv_pages = "https://arxiv.example";
  t.endpoints.pubmed_pages = "https://pubmed.example";
  t.timeout = std::chrono::seconds(5);
  t.proxy.mode = http::ProxyMode::None;
  return t;
}

inline std::string fixture(const std::string& name) {
  std::ifstream in(::zelt::testing::source_root() / "ai-core/ai/web_search" / "testdata" / name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zelt::web_search::testing
