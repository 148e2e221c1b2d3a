#include "agent/server/http_stream_io.hpp"

#include <utility>

#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace zelt::server::listener_detail {

namespace http = boost::beast::http;
using zelt::asio::AnyStream;
using zelt::asio::DoneBytes;

void async_read_request(AnyStream& stream, boost::beast::flat_buffer& buffer,
                        http::request_parser<http::string_body>& parser, DoneBytes done) {
  http::async_read(stream, buffer, parser, std::move(done));
}

void async_write_response(AnyStream& stream, http::response<http::string_body>& response, DoneBytes done) {
  http::async_write(stream, response, std::move(done));
}

void async_write_head(AnyStream& stream, http::response_serializer<http::empty_body>& serializer, DoneBytes done) {
  http::async_write_header(stream, serializer, std::move(done));
}

void async_write_chunk(AnyStream& stream, boost::asio::const_buffer bytes, DoneBytes done) {
  boost::asio::async_write(stream, http::make_chunk(bytes), std::move(done));
}

void async_write_last_chunk(AnyStream& stream, const http::chunk_last<http::chunk_crlf>& last, DoneBytes done) {
  boost::asio::async_write(stream, last, std::move(done));
}

}  // namespace zelt::server::listener_detail
