// Bytes of unknown encoding (files, attachments, mail parts, child-process output) turned into
// UTF-8 text: byte order marks first, then an encoding the text declares about itself, then
// UTF-8, then the Chinese legacy encodings judged by how cleanly they decode. Decoding never
// fails: malformed input becomes U+FFFD. All functions are pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::base {

// The encodings automatic decoding can report.
enum class TextEncoding { Utf8, Gb18030, Gbk, Big5, Utf16Le, Utf16Be };

// "UTF-8", "GB18030", "GBK", "Big5", "UTF-16 LE", "UTF-16 BE".
std::string_view display_name(TextEncoding encoding);

struct DecodedText {
  std::string text;
  TextEncoding encoding;
};

// Decodes `bytes` by the rules above and reports the encoding it used.
DecodedText decode_text_auto(std::string_view bytes);

// The encoding the first 2,048 bytes declare ("coding: gbk", charset=, encoding=), or none.
// Every GB name gives Gb18030.
std::optional<TextEncoding> sniff_declared_encoding(std::string_view bytes);

// The display name of `sniff_declared_encoding`'s result, or none.
std::optional<std::string_view> declared_encoding_name(std::string_view bytes);

// Output of a child process: the bytes themselves when they are UTF-8, otherwise gb18030.
std::string decode_process_output(std::string_view bytes);

// One decoder: `bytes` in `encoding`, with byte-order-mark sniffing (a UTF-8 or UTF-16 mark at
// the start selects that encoding and is removed). `malformed`, when given, tells whether any
// input had to be replaced. Gbk decodes exactly as Gb18030.
std::string decode_with_bom_sniffing(std::string_view bytes, TextEncoding encoding,
                                     bool* malformed = nullptr);

}  // namespace zelt::base
