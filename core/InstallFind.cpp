/*
 * Gives each start-up result its name, and any value outside the enumeration its number, so no
 * input is rejected.
 */
#include "core/InstallFind.h"

#include "core/Invariant.h"

namespace orv::launcher::core {

std::string ToString(InstallFind find) {
  switch (find) {
    case InstallFind::Found: return "Found";
    case InstallFind::Adopted: return "Adopted";
    case InstallFind::Missing: return "Missing";
    case InstallFind::Fresh: return "Fresh";
  }
  return Invariant::Format(static_cast<int>(find));
}

}  // namespace orv::launcher::core
