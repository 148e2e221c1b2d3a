#include "memory-store/testing/onnx_test_model.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/testing/file_text.hpp"
#include "memory-store/embed.hpp"

namespace zelt::memory_store::testing {

namespace {

constexpr std::size_t kHiddenWidth = 384;

// The few protobuf encodings an ONNX model needs: varints, and length-delimited fields.
void onnx_put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}
void onnx_put_int(std::string& out, int field, std::uint64_t value) {
  onnx_put_varint(out, static_cast<std::uint64_t>(field) << 3);
  onnx_put_varint(out, value);
}
void onnx_put_bytes(std::string& out, int field, std::string_view bytes) {
  onnx_put_varint(out, (static_cast<std::uint64_t>(field) << 3) | 2);
  onnx_put_varint(out, bytes.size());
  out.append(bytes);
}

// A ValueInfoProto of a tensor: its element type and its dimensions, named or fixed.
std::string onnx_tensor_value(std::string_view name, int element_type, std::span<const std::string_view> dims) {
  std::string shape;
  for (const std::string_view dim : dims) {
    std::string dimension;
    if (!dim.empty() && dim.front() >= '0' && dim.front() <= '9') {
      onnx_put_int(dimension, 1, std::stoull(std::string(dim)));  // dim_value
    } else {
      onnx_put_bytes(dimension, 2, dim);  // dim_param
    }
    onnx_put_bytes(shape, 1, dimension);
  }
  std::string tensor_type;
  onnx_put_int(tensor_type, 1, static_cast<std::uint64_t>(element_type));
  onnx_put_bytes(tensor_type, 2, shape);
  std::string type;
  onnx_put_bytes(type, 1, tensor_type);
  std::string value;
  onnx_put_bytes(value, 1, name);
  onnx_put_bytes(value, 2, type);
  return value;
}

}  // namespace

std::string tiny_onnx_model(std::size_t vocabulary_size, TokenTypeInput token_types) {
  constexpr int kFloat = 1, kInt64 = 7;
  // Row `id` of the table: a smooth pattern of its own per id, never all zeros.
  std::vector<float> table(vocabulary_size * kHiddenWidth);
  for (std::size_t id = 0; id < vocabulary_size; ++id)
    for (std::size_t h = 0; h < kHiddenWidth; ++h)
      table[id * kHiddenWidth + h] = static_cast<float>(std::sin(0.37 * static_cast<double>((id + 1) * (h + 1)) + 0.5));

  std::string initializer;  // TensorProto
  onnx_put_int(initializer, 1, vocabulary_size);
  onnx_put_int(initializer, 1, kHiddenWidth);
  onnx_put_int(initializer, 2, kFloat);
  onnx_put_bytes(initializer, 8, "embedding_table");
  onnx_put_bytes(initializer, 9, embedding_to_blob(table));

  std::string node;  // NodeProto: Gather(table, input_ids) along axis 0
  onnx_put_bytes(node, 1, "embedding_table");
  onnx_put_bytes(node, 1, "input_ids");
  onnx_put_bytes(node, 2, "last_hidden_state");
  onnx_put_bytes(node, 3, "lookup");
  onnx_put_bytes(node, 4, "Gather");

  const std::string_view batch_sequence[] = {"batch", "sequence"};
  const std::string_view hidden[] = {"batch", "sequence", "384"};
  std::string graph;  // GraphProto
  onnx_put_bytes(graph, 1, node);
  onnx_put_bytes(graph, 2, "tiny_embedding");
  onnx_put_bytes(graph, 5, initializer);
  onnx_put_bytes(graph, 11, onnx_tensor_value("input_ids", kInt64, batch_sequence));
  onnx_put_bytes(graph, 11, onnx_tensor_value("attention_mask", kInt64, batch_sequence));
  if (token_types == TokenTypeInput::Present)
    onnx_put_bytes(graph, 11, onnx_tensor_value("token_type_ids", kInt64, batch_sequence));
  onnx_put_bytes(graph, 12, onnx_tensor_value("last_hidden_state", kFloat, hidden));

  std::string opset;  // OperatorSetIdProto of the default domain
  onnx_put_int(opset, 2, 13);
  std::string model;  // ModelProto
  onnx_put_int(model, 1, 8);  // IR version
  onnx_put_bytes(model, 2, "zelt-tests");
  onnx_put_bytes(model, 7, graph);
  onnx_put_bytes(model, 8, opset);
  return model;
}

std::string unigram_tokenizer_json(std::span<const std::pair<std::string_view, double>> pieces) {
  nlohmann::json vocab = nlohmann::json::array({{"<s>", 0.0}, {"<pad>", 0.0}, {"</s>", 0.0}, {"<unk>", 0.0}});
  for (const auto& [piece, score] : pieces) vocab.push_back({piece, score});
  const nlohmann::json doc = {
      {"version", "1.0"},
      {"pre_tokenizer", {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"prepend_scheme", "always"}}},
      {"model", {{"type", "Unigram"}, {"unk_id", 3}, {"vocab", vocab}}},
  };
  return doc.dump();
}

namespace {

std::vector<std::pair<std::string, double>> tiny_pieces() {
  std::vector<std::pair<std::string, double>> pieces = {{"\xE2\x96\x81", -3.0}, {":", -4.0}, {".", -4.0}, {",", -4.0}};
  for (const char* word : {"passage", "query", "river", "stone", "the", "memory", "store", "search"})
    pieces.emplace_back(std::string("\xE2\x96\x81") + word, -6.0);
  for (char c = 'a'; c <= 'z'; ++c) {
    pieces.emplace_back(std::string(1, c), -9.0);
    pieces.emplace_back(std::string("\xE2\x96\x81") + c, -9.5);
  }
  for (char c = '0'; c <= '9'; ++c) pieces.emplace_back(std::string(1, c), -9.0);
  return pieces;
}

}  // namespace

std::string tiny_tokenizer_json() {
  const auto owned = tiny_pieces();
  std::vector<std::pair<std::string_view, double>> pieces(owned.begin(), owned.end());
  return unigram_tokenizer_json(pieces);
}

std::size_t tiny_vocabulary_size() { return 4 + tiny_pieces().size(); }

void write_tiny_model(const std::filesystem::path& folder, TokenTypeInput token_types) {
  zelt::testing::write_file(folder / "model.onnx", tiny_onnx_model(tiny_vocabulary_size(), token_types));
  zelt::testing::write_file(folder / "tokenizer.json", tiny_tokenizer_json());
}

}  // namespace zelt::memory_store::testing
