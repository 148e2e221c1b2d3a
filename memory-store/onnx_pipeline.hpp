// The local embedding pipeline on ONNX Runtime: the model folder's tokenizer.json and model.onnx,
// run on the CPU by the runtime library opened on first use (libonnxruntime.so.1, or the file that
// ZELT_ONNXRUNTIME_LIBRARY names). Vectors are the mean of `last_hidden_state` over the attended
// tokens, scaled to unit length.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "memory-store/embed.hpp"

namespace zelt::memory_store {

// The pipeline's name, the first field of the model's `embed_algo` tag.
inline constexpr std::string_view kOnnxPipelineName = "onnxruntime";
// The files of one model inside its folder.
inline constexpr std::string_view kOnnxModelFile = "model.onnx";
inline constexpr std::string_view kTokenizerFile = "tokenizer.json";
// Inputs longer than this many tokens are cut.
inline constexpr std::size_t kMaxInputTokens = 512;

// Loads the model of `folder`; the error says which file or library is missing or what the
// runtime refused.
Result<std::unique_ptr<EmbeddingPipeline>> load_onnx_pipeline(const std::filesystem::path& folder);

}  // namespace zelt::memory_store
