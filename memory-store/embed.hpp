// Text embeddings of the memory store: the hashed embedder (a bag of hashed tokens, 256 values,
// no model), the stored byte form of a vector, the cosine similarity the searches use, and the
// store's one `Embedder`. The hashed embedder, the conversions and the cosine share no state and
// may run on any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace zelt::memory_store {

using Embedding = std::vector<float>;

inline constexpr std::size_t kHashedDimensions = 256;
// The `embed_algo` identifier of the hashed embedder.
inline constexpr std::string_view kHashedEmbedAlgo = "v2";
// The e5 prefixes of stored and searched-for texts.
inline constexpr std::string_view kPassagePrefix = "passage: ";
inline constexpr std::string_view kQueryPrefix = "query: ";

// 256 counts of the text's tokens (fts_tokens, repeats counted) in the buckets given by the low
// 8 bits of their zero-key SipHash-1-3 (text_hash_key), scaled to unit length unless all zero.
Embedding hashed_embedding(std::string_view text);

// The floats in order, 4 little-endian bytes each, nothing else.
std::string embedding_to_blob(std::span<const float> vector);
// Consecutive groups of 4 bytes as little-endian floats; 1 to 3 trailing bytes are ignored.
Embedding blob_to_embedding(std::string_view bytes);

// Cosine over the first min(len a, len b) values in single precision; 0 when that prefix is empty
// or either vector is all zeros there.
float cosine_similarity(std::span<const float> a, std::span<const float> b);

// The hashed embedder carries nothing.
struct HashedEmbedder {};

// The multilingual-e5-small model run locally. This build carries no embedding pipeline, so a
// model embedder is never made: init_embedder reports the model as unavailable and the store
// opens with the hashed embedder.
class ModelEmbedder;

using Embedder = std::variant<HashedEmbedder, std::shared_ptr<ModelEmbedder>>;

// Loads the model embedder from the "models" folder of the data directory's "ai" folder.
// Errors: "创建 embedding 模型目录失败 {}: {}", "加载 multilingual-e5-small 失败: {}".
Result<Embedder> init_embedder();

// The `embed_algo` identifier of `embedder`.
std::string embed_algo(const Embedder& embedder);

// A stored text's and a searched-for text's vector.
Result<Embedding> embed_passage(const Embedder& embedder, std::string_view text);
Result<Embedding> embed_query(const Embedder& embedder, std::string_view text);
// Stored texts' vectors in input order; an empty list gives an empty list at once.
Result<std::vector<Embedding>> embed_passages(const Embedder& embedder, std::span<const std::string> texts);

}  // namespace zelt::memory_store
