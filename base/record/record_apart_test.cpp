// A record or a record with variants compiled apart (ZELT_RECORD_CODEC_DECLARE / _DEFINE) reads
// and writes exactly as the same declaration compiled inline: the same values, the same texts, the
// same error messages on both roads, alone, nested, in a list and inside a flattened part (read
// from held values).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::record::apart_fixtures {

// The two twins share one declaration text; only the apart one is compiled apart.
#define ZELT_APART_TWIN(Type)                                                                          \
  struct Type {                                                                                      \
    std::uint32_t max_rounds = 8;                                                                    \
    std::optional<std::uint64_t> budget;                                                             \
    std::vector<std::string> tags;                                                                   \
    bool operator==(const Type&) const = default;                                                    \
  };                                                                                                 \
  constexpr auto record_fields(of<Type>) {                                                           \
    return describe<Type>("Limits", field("max_rounds", &Type::max_rounds),                          \
                          field("budget", &Type::budget, skip_if_none),                              \
                          field("tags", &Type::tags, default_value));                                \
  }

ZELT_APART_TWIN(InlineLimits)
ZELT_APART_TWIN(ApartLimits)
ZELT_RECORD_CODEC_DECLARE(ApartLimits);
#undef ZELT_APART_TWIN

template <class L>
struct Holder {
  L one;
  std::vector<L> many;
  bool operator==(const Holder&) const = default;
};
template <class L>
constexpr auto record_fields(of<Holder<L>>) {
  return describe<Holder<L>>("Holder", field("one", &Holder<L>::one), field("many", &Holder<L>::many, default_value));
}

// A part whose keys stand in the enclosing object: read from held values, the limits inside it too.
template <class L>
struct Part {
  L limits;
  bool operator==(const Part&) const = default;
};
template <class L>
constexpr auto record_fields(of<Part<L>>) {
  return describe<Part<L>>("Part", field("limits", &Part<L>::limits));
}
template <class L>
struct Outer {
  std::string name;
  Part<L> part;
  bool operator==(const Outer&) const = default;
};
template <class L>
constexpr auto record_fields(of<Outer<L>>) {
  return describe<Outer<L>>("Outer", field("name", &Outer<L>::name), flatten(&Outer<L>::part));
}

// Kind-tagged and externally tagged twins, whose alternatives hold the limits.
struct Pause {
  std::uint32_t seconds = 0;
  bool operator==(const Pause&) const = default;
};
constexpr auto record_fields(of<Pause>) { return describe<Pause>("Pause", field("seconds", &Pause::seconds)); }
struct Stop {
  bool operator==(const Stop&) const = default;
};

#define ZELT_APART_VARIANT_TWINS(Tagged, External, L)                                                \
  struct Tagged : std::variant<Pause, L, Stop> {                                                     \
    using variant::variant;                                                                          \
  };                                                                                                 \
  constexpr auto record_variants(of<Tagged>) {                                                       \
    return tagged<Tagged>("Step", "kind", alt<Pause>("pause"), alt<L>("limits"), alt<Stop>("stop")); \
  }                                                                                                  \
  struct External : std::variant<Pause, L, Stop> {                                                   \
    using variant::variant;                                                                          \
  };                                                                                                 \
  constexpr auto record_variants(of<External>) {                                                     \
    return record::external<External>("Move", alt<Pause>("Pause"), alt<L>("Limits"), alt<Stop>("Stop")); \
  }

ZELT_APART_VARIANT_TWINS(InlineStep, InlineMove, InlineLimits)
ZELT_APART_VARIANT_TWINS(ApartStep, ApartMove, ApartLimits)
ZELT_RECORD_CODEC_DECLARE(ApartStep);
ZELT_RECORD_CODEC_DECLARE(ApartMove);
#undef ZELT_APART_VARIANT_TWINS

ZELT_RECORD_CODEC_DEFINE(ApartLimits)
ZELT_RECORD_CODEC_DEFINE(ApartStep)
ZELT_RECORD_CODEC_DEFINE(ApartMove)

namespace {

// The outcome of one read as text: the compact text it writes again, or the error.
template <class T>
std::string apart_text_outcome(const std::string& text) {
  auto r = from_text<T>(text);
  return r ? "ok " + to_text_compact(*r) + " " + to_text_pretty(*r) + " " + to_json(*r).dump()
           : "error " + r.error().message;
}

template <class T>
std::string apart_value_outcome(const std::string& text) {
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  auto r = from_json<T>(value);
  return r ? "ok " + to_json(*r).dump() : "error " + r.error().message;
}

TEST(RecordApart, ReadsAndWritesAsTheInlineCodecOnEveryRoad) {
  const char* limits[] = {
      R"({"max_rounds":3})", R"({"max_rounds":3,"budget":7,"tags":["a","b"]})", R"([4,null])", R"([4])",
      R"({})", R"({"max_rounds":-1})", R"({"max_rounds":3,"max_rounds":4})", R"({"budget":"x","max_rounds":1})",
      R"("text")", R"([1,2,["t"],9])"};
  for (const char* text : limits) {
    SCOPED_TRACE(text);
    EXPECT_EQ(apart_text_outcome<ApartLimits>(text), apart_text_outcome<InlineLimits>(text));
    EXPECT_EQ(apart_value_outcome<ApartLimits>(text), apart_value_outcome<InlineLimits>(text));
  }
  const char* holders[] = {R"({"one":{"max_rounds":1},"many":[{"max_rounds":2},[3,5]]})",
                           R"({"one":{"max_rounds":1},"many":[{"budget":2}]})", R"({"many":[]})", R"([[1],[[2]]])"};
  for (const char* text : holders) {
    SCOPED_TRACE(text);
    EXPECT_EQ(apart_text_outcome<Holder<ApartLimits>>(text), apart_text_outcome<Holder<InlineLimits>>(text));
    EXPECT_EQ(apart_value_outcome<Holder<ApartLimits>>(text), apart_value_outcome<Holder<InlineLimits>>(text));
  }
  const char* outers[] = {R"({"name":"n","limits":{"max_rounds":2,"tags":["x"]}})", R"({"name":"n","limits":{}})",
                          R"({"name":"n"})", R"({"name":"n","limits":[1,2,3,4]})"};
  for (const char* text : outers) {
    SCOPED_TRACE(text);
    EXPECT_EQ(apart_text_outcome<Outer<ApartLimits>>(text), apart_text_outcome<Outer<InlineLimits>>(text));
    EXPECT_EQ(apart_value_outcome<Outer<ApartLimits>>(text), apart_value_outcome<Outer<InlineLimits>>(text));
  }
}

TEST(RecordApart, VariantsReadAndWriteAsTheInlineCodec) {
  const char* steps[] = {R"({"kind":"pause","seconds":3})", R"({"kind":"limits","max_rounds":2,"budget":1})",
                         R"({"kind":"stop"})", R"({"kind":"limits"})", R"({"kind":"other"})", R"({"seconds":3})",
                         R"(["pause",4])", R"("stop")"};
  for (const char* text : steps) {
    SCOPED_TRACE(text);
    EXPECT_EQ(apart_text_outcome<ApartStep>(text), apart_text_outcome<InlineStep>(text));
    EXPECT_EQ(apart_value_outcome<ApartStep>(text), apart_value_outcome<InlineStep>(text));
  }
  const char* moves[] = {R"({"Pause":{"seconds":3}})", R"({"Limits":[5]})", R"("Stop")", R"({"Stop":null})",
                         R"({"Limits":{}})", R"("Jump")", R"({"Pause":{"seconds":1},"Stop":null})", R"(7)"};
  for (const char* text : moves) {
    SCOPED_TRACE(text);
    EXPECT_EQ(apart_text_outcome<ApartMove>(text), apart_text_outcome<InlineMove>(text));
    EXPECT_EQ(apart_value_outcome<ApartMove>(text), apart_value_outcome<InlineMove>(text));
  }
}

TEST(RecordApart, TheHeldAndOrderedFormsStayInline) {
  const ApartLimits apart{5, 9, {"z"}};
  const InlineLimits same{5, 9, {"z"}};
  EXPECT_EQ((to_json<ApartLimits, nlohmann::ordered_json>(apart).dump()),
            (to_json<InlineLimits, nlohmann::ordered_json>(same).dump()));
  const nlohmann::ordered_json held = nlohmann::ordered_json::parse(R"({"tags":[],"max_rounds":1})");
  auto a = from_held<ApartLimits>(held);
  auto b = from_held<InlineLimits>(held);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(to_text_compact(*a), to_text_compact(*b));
}

}  // namespace
}  // namespace zelt::record::apart_fixtures
