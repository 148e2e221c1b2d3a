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
  t.id_to_piece_.reserve(vocab->size());
  t.vocab_.reserve(vocab->size());
  double lowest = 0.0;
  for (const nlohmann::json& entry : *vocab) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number())
      return std::unexpected(
          Error::format("tokenizer.json: vocabulary entry {} is not a [piece, score] pair", t.id_to_piece_.size()));
    const auto id = static_cast<std::int64_t>(t.id_to_piece_.size());
    std::string piece = entry[0].get<std::string>();
    const double score = entry[1].get<double>();
    lowest = std::min(lowest, score);
    t.longest_piece_ = std::max(t.longest_piece_, piece.size());
    t.vocab_.try_emplace(piece, Piece{id, score});
    t.id_to_piece_.push_back(std::move(piece));
  }
  t.unknown_score_ = lowest - kUnknownPenalty;

  const auto unk = model->find("unk_id");
  if (unk == model->end() || !unk->is_number_integer() || unk->get<std::int64_t>() < 0 ||
      unk->get<std::int64_t>() >= static_cast<std::int64_t>(t.id_to_piece_.size()))
    return std::unexpected(Error("tokenizer.json: the unigram model has no valid unk_id"));
  t.unk_id_ = unk->get<std::int64_t>();

  const auto special = [&t](std::string_view piece, std::int64_t& id) -> Result<void> {
    const auto found = t.vocab_.find(piece);
    if (found == t.vocab_.end())
      return std::unexpected(Error::format("tokenizer.json: the vocabulary lacks the token {}", piece));
    id = found->second.id;
    return {};
  };
  ZELT_TRY(special("<s>", t.bos_id_));
  ZELT_TRY(special("</s>", t.eos_id_));
  ZELT_TRY(special("<pad>", t.pad_id_));
  return t;
}

Result<UnigramTokenizer> UnigramTokenizer::load(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = ZELT_TRY(base::read_file_bytes(file));
  if (!bytes) return std::unexpected(Error::format("tokenizer file not found: {}", file.string()));
  auto tokenizer = from_json(*bytes);
  if (!tokenizer) return std::unexpected(Error::format("{}: {}", file.string(), tokenizer.error().message));
  return tokenizer;
}

void UnigramTokenizer::segment(std::string_view word, std::vector<std::int64_t>& out) const {
  // best[i]: the highest total score of pieces covering word[0, i), reached by `piece[i]`
  // starting at `from[i]`; only code-point boundaries are ever reached.
  constexpr double kUnreached = -std::numeric_limits<double>::infinity();
  const std::size_t n = word.size();
  std::vector<double> best(n + 1, kUnreached);
  std::vector<std::size_t> from(n + 1, 0);
  std::vector<std::int64_t> piece(n + 1, unk_id_);
  best[0] = 0.0;
  for (std::size_t i = 0; i < n; i = i + base::decode_utf8_at(word, i).length) {
    if (best[i] == kUnreached) continue;
    const std::size_t first_char = base::decode_utf8_at(word, i).length;
    bool single_char_piece = false;
    for (std::size_t end = i + first_char; end - i <= longest_piece_;) {
      if (const auto found = vocab_.find(word.substr(i, end - i)); found != vocab_.end()) {
        if (end == i + first_char) single_char_piece = true;
        const double score = best[i] + found->second.score;
        if (score > best[end]) {
          best[end] = score;
          from[end] = i;
          piece[end] = found->second.id;
        }
      }
      if (end == n) break;
      end += base::decode_utf8_at(word, end).length;
    }
    if (!single_char_piece && best[i] + unknown_score_ > best[i + first_char]) {
      best[i + first_char] = best[i] + unknown_score_;
      from[i + first_char] = i;
      piece[i + first_char] = unk_id_;
    }
  }
  std::vector<std::int64_t> reversed;
  for (std::size_t at = n; at > 0; at = from[at]) {
    // A run of unknown characters is one unknown token.
    if (piece[at] == unk_id_ && !reversed.empty() && reversed.back() == unk_id_) continue;
    reversed.push_back(piece[at]);
  }
  out.insert(out.end(), reversed.rbegin(), reversed.rend());
}

std::vector<std::int64_t> UnigramTokenizer::encode(std::string_view text, std::size_t max_tokens) const {
  std::vector<std::int64_t> ids{bos_id_};
  const std::string normalised = base::nfkc_normalize(text);
  std::string word;
  for (const std::string_view part : base::split_unicode_space(normalised)) {
    word.assign(kWordMark);
    word.append(part);
    segment(word, ids);
    if (ids.size() >= max_tokens) break;
  }
  ids.resize(std::min(ids.size(), std::max<std::size_t>(max_tokens, 2) - 1));
  ids.push_back(eos_id_);
  return ids;
}

std::vector<std::string> UnigramTokenizer::pieces(std::string_view text) const {
  const std::vector<std::int64_t> ids = encode(text, std::numeric_limits<std::size_t>::max());
  std::vector<std::string> out;
  for (std::size_t i = 1; i + 1 < ids.size(); ++i) out.push_back(id_to_piece_[static_cast<std::size_t>(ids[i])]);
  return out;
}

}  // namespace zelt::memory_store
