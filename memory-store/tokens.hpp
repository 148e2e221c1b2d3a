// The memory store's one tokenizer and the lexical score built on it. Tokens are lower-cased
// ASCII words of two or more characters (letters, digits, underscore) and, for Chinese text,
// every ideograph alone plus every pair of neighbouring ideographs; everything else separates.
// The tokens are the text of the chunk full-text table, the terms of its queries, the buckets of
// the hashed embedding and the terms of the lexical score. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelt::memory_store {

// The marker of this token scheme, kept in the meta key `chunks_fts_algo`.
inline constexpr std::string_view kChunksFtsAlgo = "unicode61:v1";

// The tokens of `text` in the order they are produced (repeats kept).
std::vector<std::string> fts_tokens(std::string_view text);

// fts_tokens joined by single blanks.
std::string fts_token_text(std::string_view text);

// How well `text` answers `query`, from 0 to 0.55: 0.35 when the whole query (2+ characters) is
// in the text, plus 0.12 per distinct word token and 0.08 per distinct ideograph pair found in it,
// capped at 0.55. Case-insensitive (full Unicode lower case).
float lexical_score(std::string_view query, std::string_view text);

// Whether the summary and detail of a knowledge text mention a password, key, token or the like
// (plain substring search of the lower-cased "summary detail").
bool looks_sensitive(std::string_view summary, std::string_view detail);

}  // namespace zelt::memory_store
