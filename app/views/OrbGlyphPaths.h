#pragma once
// The orb glyphs' outlines as SVG path data in a 100 x 100 design box, indexed by the values of
// viewmodels::OrbGlyph. The one source of the shapes: the views' converter hands them out and
// tools/assetgen draws each glyph with its glow from them. Only absolute M, L, H, V, A and Z commands,
// arcs circular.
#include <array>
#include <string_view>

namespace orv::launcher::views {

inline constexpr std::array<std::string_view, 5> kOrbGlyphPaths{
    // Play
    "M37,26 L79,50 L37,74 Z",
    // Download
    "M43,19 H57 V46 H70 L50,68 L30,46 H43 Z M30,74 H70 V81 H30 Z",
    // Busy: the spinner
    "M50,6 A44,44 0 0 1 94,50 L85,50 A35,35 0 0 0 50,15 Z M50,94 A44,44 0 0 1 6,50 L15,50 A35,35 0 0 0 50,85 Z",
    // Retry
    "M65.0,24.0 A30,30 0 1 1 30.7,27.0 L36.5,33.9 A21,21 0 1 0 60.5,31.8 Z M69.0,17.1 L50.9,24.5 L56.5,38.7 Z",
    // Wait
    "M34,22 H66 L52,50 L66,78 H34 L48,50 Z",
};

// The index of the spinner, the glyph of any value outside the enumeration.
inline constexpr int kOrbGlyphBusy = 2;

}  // namespace orv::launcher::views
