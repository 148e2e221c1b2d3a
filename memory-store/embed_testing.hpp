// Test double of the embedding pipeline: vectors made from the hashed embedding of each prefixed
// input (so prefixes matter), with switches to return too few vectors, fail or throw, and a record
// of every call. Header-only; tests only.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory-store/embed.hpp"

namespace zelt::memory_store::testing {

struct FakePipelineLog {
  std::vector<std::vector<std::string>> calls;  // the inputs of each call
  std::vector<std::size_t> batch_sizes;
  std::size_t drop_one_at_call = ~std::size_t{0};  // the call (from 0) that returns one vector too few
  bool fail = false;
  bool throw_once = false;
  bool empty = false;
};

class FakePipeline : public EmbeddingPipeline {
 public:
  explicit FakePipeline(std::shared_ptr<FakePipelineLog> log, std::string name = "fake")
      : log_(std::move(log)), name_(std::move(name)) {}
  std::string name() const override { return name_; }
  Result<std::vector<Embedding>> embed(std::span<const std::string> inputs, std::size_t batch_size) override {
    const std::size_t call = log_->calls.size();
    log_->calls.emplace_back(inputs.begin(), inputs.end());
    log_->batch_sizes.push_back(batch_size);
    if (log_->throw_once) {
      log_->throw_once = false;
      throw std::runtime_error("pipeline crashed");
    }
    if (log_->fail) return std::unexpected(Error("model said no"));
    std::vector<Embedding> out;
    if (log_->empty) return out;
    for (const std::string& input : inputs) {
      Embedding v = hashed_embedding(input);
      v.resize(384, 0.0f);
      out.push_back(std::move(v));
    }
    if (call == log_->drop_one_at_call && !out.empty()) out.pop_back();
    return out;
  }

 private:
  std::shared_ptr<FakePipelineLog> log_;
  std::string name_;
};

inline Embedder fake_model_embedder(std::shared_ptr<FakePipelineLog> log, std::string name = "fake") {
  return std::make_shared<ModelEmbedder>(std::make_unique<FakePipeline>(std::move(log), std::move(name)));
}

}  // namespace zelt::memory_store::testing
