#include "memory-store/unigram_tokenizer.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/file_bytes.hpp"
#include "base/utf8.hpp"

namespace zelt::memory_store {

namespace {

constexpr std::string_view kWordMark = "\xE2\x96\x81";  // "▁"
// A character no piece covers scores this far below the worst piece, so the path takes it only
// when nothing else spans that character.
constexpr double kUnknownPenalty = 10.0;

}  // namespace

Result<UnigramTokenizer> UnigramTokenizer::from_json(std::string_view json_text) {
  const nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected(Error("tokenizer.json is not a JSON object"));
  const auto model = doc.find("model");
  if (model == doc.end() || !model->is_object() || model->value("type", "") != "Unigram")
    return std::unexpected(Error("tokenizer.json holds no unigram model"));
  const auto vocab = model->find("vocab");
  if (vocab == model->end() || !vocab->is_array() || vocab->empty())
    return std::unexpected(Error("tokenizer.json: the unigram model has no vocabulary"));

  UnigramTokenizer t;
  t.by_id_.reserve(vocab->size());
  double lowest = 0.0;
  for (const nlohmann::json& entry : *vocab) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number())
      return std::unexpected(
          Error::format("tokenizer.json: vocabulary entry {} is not a [piece, score] pair", t.by_id_.size()));
    const auto& piece = entry[0].get_ref<const std::string&>();
    const double score = entry[1].get<double>();
    lowest = std::min(lowest, score);
    t.by_id_.push_back({static_cast<std::uint32_t>(t.bytes_.size()), static_cast<std::uint32_t>(piece.size()),
                        static_cast<std::int64_t>(t.by_id_.size()), score});
    t.bytes_ += piece;
  }
  t.unknown_score_ = lowest - kUnknownPenalty;
  t.build_trie();

  const auto unk = model->find("unk_id");
  if (unk == model->end() || !unk->is_number_integer() || unk->get<std::int64_t>() < 0 ||
      unk->get<std::int64_t>() >= static_cast<std::int64_t>(t.by_id_.size()))
    return std::unexpected(Error("tokenizer.json: the unigram model has no valid unk_id"));
  t.unk_id_ = unk->get<std::int64_t>();

  const auto control_token = [&t](std::string_view piece, std::int64_t& id) -> Result<void> {
    id = t.find(piece);
    if (id < 0) return std::unexpected(Error::format("tokenizer.json: the vocabulary lacks the token {}", piece));
    return {};
  };
  ZELT_TRY(control_token("<s>", t.bos_id_));
  ZELT_TRY(control_token("</s>", t.eos_id_));
  ZELT_TRY(control_token("<pad>", t.pad_id_));
  return t;
}

Result<UnigramTokenizer> UnigramTokenizer::load(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = ZELT_TRY(base::read_file_bytes(file));
  if (!bytes) return std::unexpected(Error::format("tokenizer file not found: {}", file.string()));
  auto tokenizer = from_json(*bytes);
  if (!tokenizer) return std::unexpected(Error::format("{}: {}", file.string(), tokenizer.error().message));
  return tokenizer;
}

void UnigramTokenizer::build_trie() {
  std::vector<Piece> sorted = by_id_;
  std::stable_sort(sorted.begin(), sorted.end(), [this](const Piece& a, const Piece& b) { return text_of(a) < text_of(b); });
  // Breadth first: a node is the range of sorted pieces that share its path of `depth` bytes;
  // its children are that range's groups by the next byte, so each node's edges are contiguous.
  struct Pending {
    std::size_t lo, hi, depth;
  };
  std::vector<Pending> queue = {{0, sorted.size(), 0}};
  nodes_.assign(1, TrieNode{});
  for (std::size_t next = 0; next < queue.size(); ++next) {
    auto [lo, hi, depth] = queue[next];
    TrieNode& node = nodes_[next];
    if (lo < hi && sorted[lo].length == depth) node.piece = sorted[lo].id;  // the first of equal pieces
    while (lo < hi && sorted[lo].length == depth) ++lo;
    node.first_edge = static_cast<std::uint32_t>(edge_bytes_.size());
    while (lo < hi) {
      const char byte = bytes_[sorted[lo].offset + depth];
      std::size_t end = lo;
      while (end < hi && bytes_[sorted[end].offset + depth] == byte) ++end;
      edge_bytes_.push_back(static_cast<unsigned char>(byte));
      edge_children_.push_back(static_cast<std::uint32_t>(queue.size()));
      queue.push_back({lo, end, depth + 1});
      lo = end;
    }
    nodes_[next].edge_count = static_cast<std::uint32_t>(edge_bytes_.size()) - nodes_[next].first_edge;
    if (nodes_.size() < queue.size()) nodes_.resize(queue.size());
  }
}

std::uint32_t UnigramTokenizer::child(std::uint32_t node, unsigned char byte) const {
  const TrieNode& n = nodes_[node];
  const auto first = edge_bytes_.begin() + n.first_edge, last = first + n.edge_count;
  const auto at = std::lower_bound(first, last, byte);
  return at != last && *at == byte ? edge_children_[static_cast<std::size_t>(at - edge_bytes_.begin())] : 0;
}

std::int64_t UnigramTokenizer::find(std::string_view text) const {
  std::uint32_t node = 0;
  for (const char c : text) {
    node = child(node, static_cast<unsigned char>(c));
    if (node == 0) return -1;
  }
  return nodes_[node].piece;
}

// The best paths of one word: best[i] is the highest total score of pieces covering word[0, i),
// reached by `piece[i]` starting at `from[i]`; only code-point boundaries are ever reached. Kept
// between the words of one text so they share the buffers.
struct UnigramTokenizer::Lattice {
  std::vector<double> best;
  std::vector<std::size_t> from;
  std::vector<std::int64_t> piece;
  std::vector<std::int64_t> reversed;
};

void UnigramTokenizer::segment(std::string_view word, Lattice& lattice, std::vector<std::int64_t>& out) const {
  constexpr double kUnreached = -std::numeric_limits<double>::infinity();
  const std::size_t n = word.size();
  lattice.best.assign(n + 1, kUnreached);
  lattice.from.assign(n + 1, 0);
  lattice.piece.assign(n + 1, unk_id_);
  auto& best = lattice.best;
  best[0] = 0.0;
  const auto reach = [&](std::size_t end, std::size_t start, double score, std::int64_t id) {
    if (score > best[end]) {
      best[end] = score;
      lattice.from[end] = start;
      lattice.piece[end] = id;
    }
  };
  for (std::size_t i = 0; i < n; i += base::decode_utf8_at(word, i).length) {
    if (best[i] == kUnreached) continue;
    const std::size_t first_char = base::decode_utf8_at(word, i).length;
    bool single_char_piece = false;
    std::uint32_t node = 0;
    for (std::size_t k = 0; i + k < n; ++k) {
      node = child(node, static_cast<unsigned char>(word[i + k]));
      if (node == 0) break;
      if (const std::int64_t id = nodes_[node].piece; id >= 0) {
        if (k + 1 == first_char) single_char_piece = true;
        reach(i + k + 1, i, best[i] + by_id_[static_cast<std::size_t>(id)].score, id);
      }
    }
    if (!single_char_piece) reach(i + first_char, i, best[i] + unknown_score_, unk_id_);
  }
  auto& reversed = lattice.reversed;
  reversed.clear();
  for (std::size_t at = n; at > 0; at = lattice.from[at]) {
    // A run of unknown characters is one unknown token.
    if (lattice.piece[at] == unk_id_ && !reversed.empty() && reversed.back() == unk_id_) continue;
    reversed.push_back(lattice.piece[at]);
  }
  out.insert(out.end(), reversed.rbegin(), reversed.rend());
}

std::vector<std::int64_t> UnigramTokenizer::encode(std::string_view text, std::size_t max_tokens) const {
  std::vector<std::int64_t> ids{bos_id_};
  const std::string normalised = base::nfkc_normalize(text);
  std::string word;
  Lattice lattice;
  for (const std::string_view part : base::split_unicode_space(normalised)) {
    word.assign(kWordMark);
    word.append(part);
    segment(word, lattice, ids);
    if (ids.size() >= max_tokens) break;
  }
  ids.resize(std::min(ids.size(), std::max<std::size_t>(max_tokens, 2) - 1));
  ids.push_back(eos_id_);
  return ids;
}

std::vector<std::string> UnigramTokenizer::pieces(std::string_view text) const {
  const std::vector<std::int64_t> ids = encode(text, std::numeric_limits<std::size_t>::max());
  std::vector<std::string> out;
  for (std::size_t i = 1; i + 1 < ids.size(); ++i)
    out.emplace_back(text_of(by_id_[static_cast<std::size_t>(ids[i])]));
  return out;
}

}  // namespace zelt::memory_store
