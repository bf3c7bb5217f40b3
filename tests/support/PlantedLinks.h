#pragma once
// What someone else can leave at a name the launcher writes, so that a writer that follows it would
// change a file elsewhere: a symbolic link to the target, one whose target does not exist (opening it
// with O_CREAT would create the target), and a hard link to the target.
#include <filesystem>
#include <vector>

namespace orv::tests {

struct PlantedLink {
  const char* Name;
  // Puts the link at `at`; `target` is an existing file (the dangling kind removes it first).
  void (*Plant)(const std::filesystem::path& at, const std::filesystem::path& target);
};

const std::vector<PlantedLink>& PlantedLinks();

}  // namespace orv::tests
