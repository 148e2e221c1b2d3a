// One connection of the bare Beast server (bare_beast_health.cpp): reads requests and answers
// GET /health with the agent's body (404 for any other target) until the client closes or asks to.
// Its Beast HTTP code is compiled in bare_beast_session.cpp, apart from the accept loop.
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace zelt::bench {

// Serves `socket` on its own executor (a strand of the server's loop) and returns at once.
void start_health_session(boost::asio::ip::tcp::socket socket);

}  // namespace zelt::bench
