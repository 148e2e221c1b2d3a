// The JSON reader of a character range, compiled once (see json_instances.hpp).
#include <nlohmann/json.hpp>

namespace nlohmann::json_abi_v3_11_2::detail {
template class lexer<basic_json<>, zelt_chars_input>;
template class parser<basic_json<>, zelt_chars_input>;
template bool parser<basic_json<>, zelt_chars_input>::sax_parse_internal(json_sax_dom_parser<basic_json<>>*);
template bool parser<basic_json<>, zelt_chars_input>::sax_parse_internal(json_sax_dom_callback_parser<basic_json<>>*);
}  // namespace nlohmann::json_abi_v3_11_2::detail
