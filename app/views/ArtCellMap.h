#pragma once
// Which parts of a window picture hold any colour: the picture cut into square cells, each drawn (some
// texel in or around it has alpha) or empty. A cell is empty only when a rim of kRim texels around it
// is empty too: linear filtering reads one texel beyond a cell, and a copy of the picture scaled down to
// no less than half its size mixes at most two. tools/assetgen writes the map beside each picture it
// draws; ArtCells reads it to draw the drawn cells only.
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <optional>
#include <vector>

namespace orv::launcher::views {

struct ArtCellMap {
  static constexpr int kRim = 2;
  int Width = 0;   // the picture, in texels
  int Height = 0;
  int Cell = 0;    // the side of a cell, in texels; the last row and column may be narrower
  std::vector<std::uint8_t> Drawn;  // 1 or 0 per cell, row by row

  int Columns() const { return Cell > 0 ? (Width + Cell - 1) / Cell : 0; }
  int Rows() const { return Cell > 0 ? (Height + Cell - 1) / Cell : 0; }
  bool At(int column, int row) const { return Drawn[static_cast<size_t>(row * Columns() + column)] != 0; }

  static ArtCellMap Of(const QImage& picture, int cell);

  // The stored form: "ORVCELL1", then width, height and cell as 32-bit little-endian numbers, then one
  // byte (0 or 1) per cell. Decode refuses anything else (nullopt), so a damaged map only costs speed.
  QByteArray Encode() const;
  static std::optional<ArtCellMap> Decode(const QByteArray& data);
};

}  // namespace orv::launcher::views
