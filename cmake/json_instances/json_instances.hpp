// The JSON library's heaviest code, compiled once. Its value type, writer and readers are class
// templates whose member functions every object that used them instantiated, optimised and
// emitted again (a seventh of the code of all objects was JSON code, most of it these copies).
// The build's copy of <nlohmann/json.hpp> ends with this file: these explicit instantiation
// declarations let an object call the copies compiled in json_instances_*.cpp instead (an object
// compiled with optimisation may still inline a small member). Only the default `nlohmann::json`
// and the two inputs the tree parses (a string's characters and a character range) are covered;
// every other use of the library instantiates as before.
#pragma once

#include <string>

namespace nlohmann::json_abi_v3_11_2 {

extern template class basic_json<>;

namespace detail {

using zelt_string_input = iterator_input_adapter<std::string::const_iterator>;
using zelt_chars_input = iterator_input_adapter<const char*>;

extern template class serializer<basic_json<>>;
extern template class json_sax_dom_parser<basic_json<>>;
extern template class json_sax_dom_callback_parser<basic_json<>>;
extern template class lexer<basic_json<>, zelt_string_input>;
extern template class lexer<basic_json<>, zelt_chars_input>;
extern template class parser<basic_json<>, zelt_string_input>;
extern template class parser<basic_json<>, zelt_chars_input>;
extern template bool parser<basic_json<>, zelt_string_input>::sax_parse_internal(json_sax_dom_parser<basic_json<>>*);
extern template bool parser<basic_json<>, zelt_string_input>::sax_parse_internal(
    json_sax_dom_callback_parser<basic_json<>>*);
extern template bool parser<basic_json<>, zelt_chars_input>::sax_parse_internal(json_sax_dom_parser<basic_json<>>*);
extern template bool parser<basic_json<>, zelt_chars_input>::sax_parse_internal(
    json_sax_dom_callback_parser<basic_json<>>*);

}  // namespace detail
}  // namespace nlohmann::json_abi_v3_11_2
