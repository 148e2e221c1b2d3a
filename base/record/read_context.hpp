// What a read may consult besides its input: the clock that defaults built at read time take
// (record::default_with([](const record::ReadContext& c) { ... c.now() ... })). A read given no
// context uses the system clock.
#pragma once

#include "base/time.hpp"

namespace zelt::record {

struct ReadContext {
  base::WallClock clock;  // empty: the system clock

  base::WallTime now() const;
  // The context of reads given none.
  static const ReadContext& standard();
};

inline const ReadContext& context_or_standard(const ReadContext* c) { return c != nullptr ? *c : ReadContext::standard(); }

}  // namespace zelt::record
