#pragma once
// One progress report of the update engine.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "core/update/UpdatePhase.h"

namespace orv::launcher::core::update {

struct UpdateProgress {
  UpdatePhase Phase = UpdatePhase::Idle;
  // Meaning depends on the phase: bytes hashed, bytes held, apply steps.
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  double BytesPerSecond = 0;  // only while downloading
  std::optional<std::string> Detail;

  // Done / Total clamped to [0, 1]; 0 when Total is not positive.
  double Fraction() const {
    if (Total <= 0) return 0;
    return std::clamp(static_cast<double>(Done) / static_cast<double>(Total), 0.0, 1.0);
  }
  bool operator==(const UpdateProgress&) const = default;
};

}  // namespace orv::launcher::core::update
