// The readers of the records that record_names_readers_testing.hpp lists, for the rows of
// record_names_test.cpp; this file holds no tests of its own.
#include "agent/cli/record_names_readers_testing.hpp"

namespace zelt::record_names {

#define ZELT_RECORD_NAMES_INSTANTIATE(R) template bool read_text_into<R>(record::TextReader&);
ZELT_RECORD_NAMES_READ_APART(ZELT_RECORD_NAMES_INSTANTIATE)
#undef ZELT_RECORD_NAMES_INSTANTIATE

}  // namespace zelt::record_names
