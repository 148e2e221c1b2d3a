#include "memory-store/embed.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/hash.hpp"
#include "base/paths.hpp"
#include "base/private_folders.hpp"
#include "memory-store/onnx_pipeline.hpp"
#include "memory-store/tokens.hpp"

namespace zelt::memory_store {

namespace {
constexpr std::size_t kPassageBatch = 8;
constexpr std::size_t kDefaultBatch = 256;
}  // namespace

struct ModelEmbedder::State {
  std::mutex mu;
  std::unique_ptr<EmbeddingPipeline> pipeline;  // guarded by mu
  std::optional<std::string> broken;            // guarded by mu: the escaped failure's text
};

ModelEmbedder::ModelEmbedder(std::unique_ptr<EmbeddingPipeline> pipeline) : state_(std::make_unique<State>()) {
  state_->pipeline = std::move(pipeline);
}
ModelEmbedder::~ModelEmbedder() = default;

std::string ModelEmbedder::tag() const {
  std::lock_guard lock(state_->mu);
  return state_->pipeline->name() + ":multilingual-e5-small:384:e5";
}

namespace {

// What one locked pipeline call gave: the vectors, the pipeline's error, or the broken lock's text.
struct PipelineOutcome {
  Result<std::vector<Embedding>> vectors;
  bool lock_broken = false;
};

// Runs the pipeline under the lock; an escaping exception marks the embedder broken.
PipelineOutcome run_locked(std::mutex& mu, EmbeddingPipeline& pipeline, std::optional<std::string>& broken,
                           std::span<const std::string> inputs, std::size_t batch) {
  std::lock_guard lock(mu);
  if (!broken) {
    try {
      return {pipeline.embed(inputs, batch), false};
    } catch (const std::exception& e) {
      broken = e.what();
    } catch (...) {
      broken = "unknown failure";
    }
  }
  return {std::unexpected(Error::format("embedding 模型锁中毒: {}", *broken)), true};
}

}  // namespace

Result<Embedding> ModelEmbedder::embed_texts(std::string_view prefix, std::string_view text) {
  const std::string input[] = {std::string(prefix) + std::string(text)};
  PipelineOutcome outcome = run_locked(state_->mu, *state_->pipeline, state_->broken, input, kDefaultBatch);
  if (!outcome.vectors) {
    if (outcome.lock_broken) return std::unexpected(std::move(outcome.vectors).error());
    return std::unexpected(Error::format("embedding 失败: {}", outcome.vectors.error().message));
  }
  if (outcome.vectors->empty()) return std::unexpected(Error::format("embedding 模型返回空结果"));
  return std::move(outcome.vectors->front());
}

Result<std::vector<Embedding>> ModelEmbedder::embed_passages(std::span<const std::string> texts) {
  if (texts.empty()) return std::vector<Embedding>{};
  std::vector<std::string> inputs;
  inputs.reserve(texts.size());
  for (const std::string& text : texts) inputs.push_back(std::string(kPassagePrefix) + text);
  PipelineOutcome outcome = run_locked(state_->mu, *state_->pipeline, state_->broken, inputs, kPassageBatch);
  if (outcome.vectors || outcome.lock_broken) return std::move(outcome.vectors);
  return std::unexpected(Error::format("批量 embedding 失败: {}", outcome.vectors.error().message));
}

Embedding hashed_embedding(std::string_view text) {
  Embedding values(kHashedDimensions, 0.0f);
  for (const std::string& token : fts_tokens(text)) values[base::text_hash_key(token) & 0xFF] += 1.0f;
  float sum = 0.0f;
  for (const float v : values) sum += v * v;
  if (sum > 0.0f) {
    const float norm = std::sqrt(sum);
    for (float& v : values) v /= norm;
  }
  return values;
}

std::string embedding_to_blob(std::span<const float> vector) {
  std::string bytes;
  bytes.reserve(vector.size() * 4);
  for (const float v : vector) {
    const auto word = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
  }
  return bytes;
}

Embedding blob_to_embedding(std::string_view bytes) {
  Embedding values;
  values.reserve(bytes.size() / 4);
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    values.push_back(std::bit_cast<float>(word));
  }
  return values;
}

float cosine_similarity(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = std::min(a.size(), b.size());
  float dot = 0.0f, na = 0.0f, nb = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  if (n == 0 || na <= 0.0f || nb <= 0.0f) return 0.0f;
  return dot / (std::sqrt(nb) * std::sqrt(na));
}

Result<Embedder> init_embedder() {
  const std::filesystem::path folder = base::data_dir() / "ai" / "models";
  if (auto made = base::create_private_folders(folder); !made)
    return std::unexpected(Error::format("创建 embedding 模型目录失败 {}: {}", folder.string(), made.error().message));
  auto pipeline = load_onnx_pipeline(folder / kModelFolderName);
  if (!pipeline) return std::unexpected(Error::format("加载 multilingual-e5-small 失败: {}", pipeline.error().message));
  return std::make_shared<ModelEmbedder>(std::move(*pipeline));
}

std::string embed_algo(const Embedder& embedder) {
  if (const auto* model = std::get_if<std::shared_ptr<ModelEmbedder>>(&embedder)) return (*model)->tag();
  return std::string(kHashedEmbedAlgo);
}

Result<Embedding> embed_passage(const Embedder& embedder, std::string_view text) {
  if (const auto* model = std::get_if<std::shared_ptr<ModelEmbedder>>(&embedder))
    return (*model)->embed_texts(kPassagePrefix, text);
  return hashed_embedding(text);
}

Result<Embedding> embed_query(const Embedder& embedder, std::string_view text) {
  if (const auto* model = std::get_if<std::shared_ptr<ModelEmbedder>>(&embedder))
    return (*model)->embed_texts(kQueryPrefix, text);
  return hashed_embedding(text);
}

Result<std::vector<Embedding>> embed_passages(const Embedder& embedder, std::span<const std::string> texts) {
  if (texts.empty()) return std::vector<Embedding>{};
  if (const auto* model = std::get_if<std::shared_ptr<ModelEmbedder>>(&embedder))
    return (*model)->embed_passages(texts);
  std::vector<Embedding> vectors;
  vectors.reserve(texts.size());
  for (const std::string& text : texts) vectors.push_back(hashed_embedding(text));
  return vectors;
}

}  // namespace zelt::memory_store
