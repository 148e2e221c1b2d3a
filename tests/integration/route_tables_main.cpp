// Prints the route tables a `zelt-agent serve` process serves, built by the program's own
// functions after the program's own start-up wiring: one line per route, "serve METHOD PATH" for
// the server's router and "remote METHOD exact|prefix LITERAL" for the remote listener's table, in
// their order of matching. The access matrix test reads them, so that a route added to either
// table without a row of its own fails that test. Run in the data folder of the test
// (ZELT_DATA_DIR), since the wiring reads the configuration there.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent/cli/program_services.hpp"
#include "agent/server/run_server.hpp"
#include "ai/remote/http/remote_frame.hpp"

int main() {
  using namespace zelt;
  cli::install_turn_services();
  cli::install_tool_bodies();
  cli::install_team_and_task_services();
  cli::install_store_services();
  cli::install_server_services();
  const server::Router router = server::build_router(server::RouteContext{});
  for (const server::Route& route : router.routes())
    std::printf("serve %s %s\n", std::string(server::method_word(route.method)).c_str(), route.path.c_str());
  for (const remote_http::RemoteRoute& route : remote_http::remote_routes())
    std::printf("remote %s %s %s\n", route.method.c_str(),
                route.match == remote_http::RemoteMatch::Prefix ? "prefix" : "exact", route.literal.c_str());
  std::fflush(stdout);
  // The wiring may have started helper threads; end without the static destructors under them.
  std::_Exit(0);
}
