// The shape of the message id tables generated at build time from the en-US message files: each
// catalogue lists its ids in a fixed order, numbered by position, with the argument names that the
// en-US text of each id uses.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace zelt::i18n {

struct CatalogueEntry {
  std::string_view id;
  std::span<const std::string_view> args;
};

// common: ids starting "common-"; agent: the common ids, then those starting "agent-" or
// "zelt-agent-"; ide: the common ids, then those starting "pelora-".
enum class CatalogueKind : std::size_t { Common = 0, Agent = 1, Ide = 2 };
inline constexpr std::size_t kCatalogueKinds = 3;

struct CatalogueTables {
  std::span<const CatalogueEntry> common;
  std::span<const CatalogueEntry> agent;
  std::span<const CatalogueEntry> ide;

  std::span<const CatalogueEntry> of(CatalogueKind kind) const {
    switch (kind) {
      case CatalogueKind::Common: return common;
      case CatalogueKind::Agent: return agent;
      case CatalogueKind::Ide: return ide;
    }
    return {};
  }
};

}  // namespace zelt::i18n
