// Compiling a record's codec apart. A record read or written in many files costs each of them the
// instantiation of its readers and writers, and of those of every record inside it. Declared in
// the record's namespace right after its record_fields (or record_variants):
//
//   ZELT_RECORD_CODEC_DECLARE(ServeLaunch);      // in the header
//   ZELT_RECORD_CODEC_DEFINE(ServeLaunch)        // in one .cpp of the record's library
//
// the text road and the value road are compiled once, in that .cpp, and every other file calls
// them; the rules, texts and results are those of the inline codec. Held values (flattened parts,
// kind-tagged records) and nlohmann::ordered_json stay inline. ZELT_RECORD_CODEC_DEFINE_TEXT_READ,
// _VALUE_READ and _WRITES split a large record's roads over several files. The .cpp includes
// <nlohmann/json.hpp>.
#pragma once

#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "base/record/record_codec.hpp"
#include "base/record/variant.hpp"

namespace zelt::record::detail {

template <class T>
struct ApartRoadsOf {
  using type = RecordRoads<T>;
};
template <VariantRecord T>
struct ApartRoadsOf<T> {
  using type = VariantRoads<T>;
};
template <class T>
using ApartRoads = typename ApartRoadsOf<T>::type;

}  // namespace zelt::record::detail

#define ZELT_RECORD_CODEC_DECLARE(R)                                                                    \
  void record_compiled_apart(::zelt::record::of<R>);                                                    \
  bool record_apart_read(::zelt::record::of<R>, ::zelt::record::TextReader& r, R& out);                 \
  bool record_apart_read(::zelt::record::of<R>, ::zelt::record::ValueContext& c, const ::nlohmann::json& v, R& out); \
  void record_apart_write(::zelt::record::of<R>, ::zelt::record::TextWriter& w, const R& v);            \
  void record_apart_write(::zelt::record::of<R>, ::nlohmann::json& out, const R& v)

#define ZELT_RECORD_CODEC_DEFINE_TEXT_READ(R)                                                           \
  bool record_apart_read(::zelt::record::of<R>, ::zelt::record::TextReader& r, R& out) {                \
    return ::zelt::record::detail::ApartRoads<R>::read(r, out);                                        \
  }

#define ZELT_RECORD_CODEC_DEFINE_VALUE_READ(R)                                                          \
  bool record_apart_read(::zelt::record::of<R>, ::zelt::record::ValueContext& c, const ::nlohmann::json& v, R& out) { \
    return ::zelt::record::detail::ApartRoads<R>::read(c, v, out);                                     \
  }

#define ZELT_RECORD_CODEC_DEFINE_WRITES(R)                                                              \
  void record_apart_write(::zelt::record::of<R>, ::zelt::record::TextWriter& w, const R& v) {           \
    ::zelt::record::detail::ApartRoads<R>::write(w, v);                                                \
  }                                                                                                     \
  void record_apart_write(::zelt::record::of<R>, ::nlohmann::json& out, const R& v) {                   \
    ::zelt::record::detail::ApartRoads<R>::write(out, v);                                              \
  }

#define ZELT_RECORD_CODEC_DEFINE(R)     \
  ZELT_RECORD_CODEC_DEFINE_TEXT_READ(R)  \
  ZELT_RECORD_CODEC_DEFINE_VALUE_READ(R) \
  ZELT_RECORD_CODEC_DEFINE_WRITES(R)
