/*
 * Keeps one table of link kinds, built on first use, so a test can loop over them and plant each.
 */
#include "tests/support/PlantedLinks.h"

namespace orv::tests {

namespace fs = std::filesystem;

const std::vector<PlantedLink>& PlantedLinks() {
  static const std::vector<PlantedLink> links = {
      {"symbolic link", [](const fs::path& at, const fs::path& target) { fs::create_symlink(target, at); }},
      {"dangling symbolic link",
       [](const fs::path& at, const fs::path& target) {
         // A symbolic link can be created without its target, so removing the target first leaves
         // it dangling.
         fs::remove(target);
         fs::create_symlink(target, at);
       }},
      {"hard link", [](const fs::path& at, const fs::path& target) { fs::create_hard_link(target, at); }},
  };
  return links;
}

}  // namespace orv::tests
