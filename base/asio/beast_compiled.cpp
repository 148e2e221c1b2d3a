// The compiled part of Boost.Beast, built once here instead of inline in every translation unit
// that uses it (BOOST_BEAST_SEPARATE_COMPILATION, public on this library).
#include <boost/beast/src.hpp>
