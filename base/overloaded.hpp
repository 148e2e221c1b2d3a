// The visitor of a std::variant made of one lambda per alternative:
//   std::visit(base::Overloaded{[](const A&) { … }, [](const B&) { … }}, value);
#pragma once

namespace zelt::base {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace zelt::base
