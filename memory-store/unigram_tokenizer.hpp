// The tokenizer of the local embedding model: a unigram vocabulary with a score per piece, read
// from the model's tokenizer.json. A text is normalised (NFKC), split into words at white space,
// each word marked with a leading "▁", segmented by the best-scoring sequence of pieces (Viterbi),
// and framed by the begin and end tokens. The file's precompiled character map is not applied:
// NFKC stands in for it, so a few rare characters may split differently. Immutable after loading;
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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
  // The pieces of one text without the frame, for tests and benchmarks to look at.
  std::vector<std::string> pieces(std::string_view text) const;

  std::int64_t pad_id() const { return pad_id_; }

 private:
  // One vocabulary piece: its bytes in `bytes_`, its id and score.
  struct Piece {
    std::uint32_t offset;
    std::uint32_t length;
    std::int64_t id;
    double score;
  };
  struct Lattice;

  // A node of the vocabulary's byte trie: its edges and the piece spelled by the path to it.
  struct TrieNode {
    std::uint32_t first_edge = 0;
    std::uint32_t edge_count = 0;
    std::int64_t piece = -1;  // an id, or -1
  };

  std::string_view text_of(const Piece& piece) const { return std::string_view(bytes_).substr(piece.offset, piece.length); }
  // Builds the trie of `by_id_`'s pieces.
  void build_trie();
  // The child of `node` along `byte`, or 0 (the root is never a child).
  std::uint32_t child(std::uint32_t node, unsigned char byte) const;
  // The id of the piece spelled `text`, or -1.
  std::int64_t find(std::string_view text) const;
  // The ids of one marked word by Viterbi; runs of unknown characters give one unknown id.
  void segment(std::string_view word, Lattice& lattice, std::vector<std::int64_t>& out) const;

  std::string bytes_;                         // every piece's bytes, one after another
  std::vector<Piece> by_id_;                  // index: id
  std::vector<TrieNode> nodes_;               // [0] is the root
  std::vector<unsigned char> edge_bytes_;     // per node, its edges' bytes in increasing order
  std::vector<std::uint32_t> edge_children_;  // the node each edge leads to
  double unknown_score_ = -10.0;
  std::int64_t unk_id_ = 0;
  std::int64_t bos_id_ = 0;
  std::int64_t eos_id_ = 0;
  std::int64_t pad_id_ = 0;
};

}  // namespace zelt::memory_store
