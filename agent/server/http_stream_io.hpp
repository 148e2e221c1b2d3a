// Beast's HTTP reads and writes on a listener connection's stream, each compiled once over the
// stream of base/asio/any_stream.hpp in http_stream_io.cpp: the serializers and the parser were
// most of http_connection.cpp's compile. Each operation is Beast's own and completes as it does;
// what it reads or writes must live until the completion. Included only by http_connection.cpp.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>

#include "base/asio/any_stream.hpp"
#include "base/asio/erased_handler.hpp"

namespace zelt::server::listener_detail {

// One request through `parser` (Beast's http::async_read).
void async_read_request(zelt::asio::AnyStream& stream, boost::beast::flat_buffer& buffer,
                        boost::beast::http::request_parser<boost::beast::http::string_body>& parser,
                        zelt::asio::DoneBytes done);
// One whole response (Beast's http::async_write).
void async_write_response(zelt::asio::AnyStream& stream,
                          boost::beast::http::response<boost::beast::http::string_body>& response,
                          zelt::asio::DoneBytes done);
// The head of a streamed response (Beast's http::async_write_header).
void async_write_head(zelt::asio::AnyStream& stream,
                      boost::beast::http::response_serializer<boost::beast::http::empty_body>& serializer,
                      zelt::asio::DoneBytes done);
// One chunk of `bytes` of a chunked body, and the last chunk.
void async_write_chunk(zelt::asio::AnyStream& stream, boost::asio::const_buffer bytes, zelt::asio::DoneBytes done);
void async_write_last_chunk(zelt::asio::AnyStream& stream,
                            const boost::beast::http::chunk_last<boost::beast::http::chunk_crlf>& last,
                            zelt::asio::DoneBytes done);

}  // namespace zelt::server::listener_detail
