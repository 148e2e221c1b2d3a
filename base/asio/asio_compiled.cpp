// The compiled part of Boost.Asio and of its TLS layer, built once here instead of inline in every
// translation unit that uses them: this library's public definitions
// (BOOST_ASIO_SEPARATE_COMPILATION) make every user, the tests' files too, see declarations only.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
