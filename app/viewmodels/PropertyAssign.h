#pragma once
// The one shape of a notifying property setter: an equal value changes and notifies nothing.
#include <functional>
#include <utility>

namespace orv::launcher::viewmodels {

// Stores `value` in `field` and emits `changed` of `owner` unless `same(field, value)`; true when it
// changed.
template <typename Owner, typename T, typename Same = std::equal_to<>>
bool AssignProperty(Owner& owner, T& field, const T& value, void (Owner::*changed)(), Same same = {}) {
  if (same(field, value)) return false;
  field = value;
  (owner.*changed)();
  return true;
}

}  // namespace orv::launcher::viewmodels
