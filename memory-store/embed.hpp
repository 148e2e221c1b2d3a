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

// The local embedding pipeline of the multilingual-e5-small model (tokenising, the model run,
// pooling): inputs already prefixed, one vector of 384 values per input in order.
class EmbeddingPipeline {
 public:
  virtual ~EmbeddingPipeline() = default;
  // The word naming the pipeline, the first field of the model's `embed_algo` tag.
  virtual std::string name() const = 0;
  virtual Result<std::vector<Embedding>> embed(std::span<const std::string> inputs, std::size_t batch_size) = 0;
};

// The model embedder: the pipeline behind one lock held for each whole call. An exception that
// escapes the pipeline marks the lock broken for good ("embedding 模型锁中毒: {}").
class ModelEmbedder {
 public:
  explicit ModelEmbedder(std::unique_ptr<EmbeddingPipeline> pipeline);
  ~ModelEmbedder();
  std::string tag() const;
  // One prefixed text ("embedding 失败: {}", "embedding 模型返回空结果").
  Result<Embedding> embed_texts(std::string_view prefix, std::string_view text);
  // Texts as passages, batch size 8 ("批量 embedding 失败: {}").
  Result<std::vector<Embedding>> embed_passages(std::span<const std::string> texts);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

using Embedder = std::variant<HashedEmbedder, std::shared_ptr<ModelEmbedder>>;

// The folder of the model's files (model.onnx, tokenizer.json) inside the model folder.
inline constexpr std::string_view kModelFolderName = "multilingual-e5-small";

// Loads the model embedder from the "multilingual-e5-small" folder of the model folder ("models"
// in the data directory's "ai" folder), where the user placed the model's files; nothing is
// downloaded. Errors: "创建 embedding 模型目录失败 {}: {}", "加载 multilingual-e5-small 失败: {}"
// (a missing file, the runtime library missing, a model the runtime refuses).
Result<Embedder> init_embedder();

// The `embed_algo` identifier of `embedder`.
std::string embed_algo(const Embedder& embedder);

// A stored text's and a searched-for text's vector.
Result<Embedding> embed_passage(const Embedder& embedder, std::string_view text);
Result<Embedding> embed_query(const Embedder& embedder, std::string_view text);
// Stored texts' vectors in input order; an empty list gives an empty list at once.
Result<std::vector<Embedding>> embed_passages(const Embedder& embedder, std::span<const std::string> texts);

}  // namespace zelt::memory_store
