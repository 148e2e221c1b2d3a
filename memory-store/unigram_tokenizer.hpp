// The tokenizer of the local embedding model: a unigram vocabulary with a score per piece, read
// from the model's tokenizer.json. A text is normalised (NFKC), split into words at white space,
// each word marked with a leading "▁", segmented by the best-scoring sequence of pieces (Viterbi),
// and framed by the begin and end tokens. Immutable after loading; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"

namespace zelt::memory_store {

class UnigramTokenizer {
 public:
  // Reads the `model` (type "Unigram", `vocab` of [piece, score] pairs, `unk_id`) of a
  // tokenizer.json text; the begin, end and padding tokens are the pieces "<s>", "</s>" and "<pad>".
  static Result<UnigramTokenizer> from_json(std::string_view json_text);
  static Result<UnigramTokenizer> load(const std::filesystem::path& file);

  // The ids of `text`: the begin id, the pieces, the end id, at most `max_tokens` in all (the
  // pieces are cut; `max_tokens` is at least 2).
  std::vector<std::int64_t> encode(std::string_view text, std::size_t max_tokens) const;
  // The pieces of one text without the frame, for inspection.
  std::vector<std::string> pieces(std::string_view text) const;

  std::int64_t pad_id() const { return pad_id_; }

 private:
  struct Piece {
    std::int64_t id;
    double score;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  // The ids of one marked word by Viterbi; runs of unknown characters give one unknown id.
  void segment(std::string_view word, std::vector<std::int64_t>& out) const;

  std::unordered_map<std::string, Piece, Hash, std::equal_to<>> vocab_;
  std::vector<std::string> id_to_piece_;
  std::size_t longest_piece_ = 1;  // in bytes
  double unknown_score_ = -10.0;
  std::int64_t unk_id_ = 0;
  std::int64_t bos_id_ = 0;
  std::int64_t eos_id_ = 0;
  std::int64_t pad_id_ = 0;
};

}  // namespace zelt::memory_store
