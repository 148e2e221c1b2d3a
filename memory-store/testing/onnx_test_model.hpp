// A tiny embedding model for the tests and benchmarks of the ONNX pipeline, made on the spot: the
// model's ONNX bytes (last_hidden_state looked up per token from a table of 384-value rows, so
// each token id has its own row) and a tokenizer.json of a small unigram vocabulary. Also the
// runtime library that the build fetched for them. Tests and benchmarks only.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zelt::memory_store::testing {

// The ONNX Runtime library the build fetched for the tests (the pinned npm package).
std::filesystem::path test_onnxruntime_library();

enum class TokenTypeInput { Absent, Present };

// A model whose inputs are input_ids, attention_mask (and token_type_ids when asked), int64
// [batch, sequence], and whose output last_hidden_state is float [batch, sequence, 384]: row
// `id` of a fixed table for each token. `vocabulary_size` rows.
std::string tiny_onnx_model(std::size_t vocabulary_size, TokenTypeInput token_types = TokenTypeInput::Absent);

// A tokenizer.json of a unigram model: "<s>", "<pad>", "</s>", "<unk>" (ids 0 to 3, unk_id 3),
// then `pieces` with their scores in order.
std::string unigram_tokenizer_json(std::span<const std::pair<std::string_view, double>> pieces);

// The vocabulary of the tiny model's tokenizer: the control tokens, "▁", the letters a to z and the
// digits alone and after "▁", a few whole words and punctuation.
std::string tiny_tokenizer_json();
std::size_t tiny_vocabulary_size();

// Writes model.onnx and tokenizer.json of the tiny model into `folder` (made when missing).
void write_tiny_model(const std::filesystem::path& folder, TokenTypeInput token_types = TokenTypeInput::Absent);

}  // namespace zelt::memory_store::testing
