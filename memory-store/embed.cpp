#include "memory-store/embed.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "base/hash.hpp"
#include "base/paths.hpp"
#include "base/private_folders.hpp"
#include "memory-store/tokens.hpp"

namespace zelt::memory_store {

class ModelEmbedder {};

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
  return std::unexpected(Error("加载 multilingual-e5-small 失败: 此构建未包含本地 embedding 模型管线"));
}

std::string embed_algo(const Embedder& embedder) {
  (void)embedder;  // only the hashed embedder exists in this build
  return std::string(kHashedEmbedAlgo);
}

Result<Embedding> embed_passage(const Embedder& embedder, std::string_view text) {
  (void)embedder;
  return hashed_embedding(text);
}

Result<Embedding> embed_query(const Embedder& embedder, std::string_view text) {
  (void)embedder;
  return hashed_embedding(text);
}

Result<std::vector<Embedding>> embed_passages(const Embedder& embedder, std::span<const std::string> texts) {
  (void)embedder;
  std::vector<Embedding> vectors;
  vectors.reserve(texts.size());
  for (const std::string& text : texts) vectors.push_back(hashed_embedding(text));
  return vectors;
}

}  // namespace zelt::memory_store
