#pragma once

namespace orv::launcher::core::update {

// Fast trusts the stamps of the last check for files that still look the same; Full hashes every file.
enum class VerifyMode : int { Fast = 0, Full = 1 };

}  // namespace orv::launcher::core::update
