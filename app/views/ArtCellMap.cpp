/*
 * Scans a picture's alpha into one flag per square cell and carries that grid to and from a byte
 * array. Encode and Decode must agree on the layout: the 8-byte mark, three numbers, then the
 * flags. Decode checks each part before relying on it and gives up at the first mismatch.
 */
#include "app/views/ArtCellMap.h"

#include <algorithm>
#include <cstring>

namespace orv::launcher::views {

namespace {

constexpr char kMagic[] = "ORVCELL1";
constexpr int kRim = ArtCellMap::kRim;
// Leaves out the terminating zero that the array also holds.
constexpr int kMagicSize = 8;
constexpr int kHeaderSize = kMagicSize + 3 * 4;
// Far above any window picture; keeps a damaged header from asking for gigabytes.
constexpr int kMaxSide = 16384;

void PutU32(QByteArray& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t GetU32(const QByteArray& in, int at) {
  std::uint32_t v = 0;
  // Without the unsigned char step, a byte such as 0x80 could sign-extend to 0xFFFFFF80 and spoil
  // the higher bytes.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

}  // namespace

ArtCellMap ArtCellMap::Of(const QImage& picture, int cell) {
  ArtCellMap map;
  // The empty map has zero sides; Decode refuses its encoded form.
  if (picture.isNull() || cell <= 0) return map;
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  map.Width = argb.width();
  map.Height = argb.height();
  map.Cell = cell;
  map.Drawn.assign(static_cast<size_t>(map.Columns() * map.Rows()), 0);
  for (int row = 0; row < map.Rows(); ++row) {
    const int y0 = std::max(0, row * cell - kRim), y1 = std::min(map.Height, (row + 1) * cell + kRim);
    for (int column = 0; column < map.Columns(); ++column) {
      // With a width of 100 and cells of 64, column 1 scans texels 62 to 99: the rim widens it
      // leftwards, the picture's edge cuts it off.
      const int x0 = std::max(0, column * cell - kRim), x1 = std::min(map.Width, (column + 1) * cell + kRim);
      bool any = false;
      for (int y = y0; y < y1 && !any; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = x0; x < x1 && !any; ++x) any = qAlpha(line[x]) != 0;
      }
      map.Drawn[static_cast<size_t>(row * map.Columns() + column)] = any ? 1 : 0;
    }
  }
  return map;
}

QByteArray ArtCellMap::Encode() const {
  QByteArray out(kMagic, kMagicSize);
  PutU32(out, static_cast<std::uint32_t>(Width));
  PutU32(out, static_cast<std::uint32_t>(Height));
  PutU32(out, static_cast<std::uint32_t>(Cell));
  out.append(reinterpret_cast<const char*>(Drawn.data()), static_cast<qsizetype>(Drawn.size()));
  return out;
}

std::optional<ArtCellMap> ArtCellMap::Decode(const QByteArray& data) {
  // The length comes first, since memcmp and GetU32 read the header without checking bounds.
  if (data.size() < kHeaderSize || std::memcmp(data.constData(), kMagic, kMagicSize) != 0) return std::nullopt;
  ArtCellMap map;
  const std::uint32_t w = GetU32(data, kMagicSize), h = GetU32(data, kMagicSize + 4), c = GetU32(data, kMagicSize + 8);
  // Checked while still unsigned, so the casts below cannot turn negative and Columns and Rows are
  // at least 1.
  if (w == 0 || h == 0 || c == 0 || w > kMaxSide || h > kMaxSide || c > kMaxSide) return std::nullopt;
  map.Width = static_cast<int>(w);
  map.Height = static_cast<int>(h);
  map.Cell = static_cast<int>(c);
  const qsizetype cells = static_cast<qsizetype>(map.Columns()) * map.Rows();
  // An exact match: 100 by 50 with cells of 64 gives 2 cells, so 22 bytes.
  if (data.size() != kHeaderSize + cells) return std::nullopt;
  map.Drawn.assign(data.constData() + kHeaderSize, data.constData() + kHeaderSize + cells);
  if (std::any_of(map.Drawn.begin(), map.Drawn.end(), [](std::uint8_t d) { return d > 1; })) return std::nullopt;
  return map;
}

}  // namespace orv::launcher::views
