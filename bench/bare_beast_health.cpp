// The reference for the server benchmark: the smallest Beast/Asio HTTP/1.1 server that answers
// GET /health with the agent's body, on two network threads and nothing else (no router, no
// worker pool, no middleware). Usage: zelt_bare_beast_health PORT.
#include <cstdlib>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include "bench/bare_beast_session.hpp"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

void accept(tcp::acceptor& acceptor, asio::io_context& ioc) {
  acceptor.async_accept(asio::make_strand(ioc), [&acceptor, &ioc](boost::system::error_code ec, tcp::socket socket) {
    if (!ec) zelt::bench::start_health_session(std::move(socket));
    accept(acceptor, ioc);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  asio::io_context ioc;
  tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                            static_cast<unsigned short>(std::atoi(argv[1]))));
  accept(acceptor, ioc);
  std::thread second([&ioc] { ioc.run(); });
  ioc.run();
  second.join();
}
