#pragma once
// The picture of a news card, decoded from the file the feed client cached. It is scaled to the card's
// width while it is decoded, and refused before decoding when the picture or its scaled form would take
// more memory than a card needs: a file of a few bytes can describe an enormous bitmap.
#include <QIODevice>
#include <QImage>
#include <filesystem>

namespace orv::launcher::viewmodels::NewsCardImage {

// The card's picture width; the height follows the picture's proportions.
inline constexpr int Width = 480;
// The picture as its file declares it.
inline constexpr int MaxSide = 8192;
inline constexpr qint64 MaxPixels = 16777216;
// The scaled picture: at most 480 x 2048 (3.75 MiB); a card shows only a band of a taller one.
inline constexpr int MaxHeight = 2048;
// A format that Qt decodes only at full size (GIF, BMP, ICO, the portable maps) is materialised whole
// first: at most 8 MiB of 32-bit pixels, a full-HD frame.
inline constexpr qint64 MaxWholePixels = 2097152;
// Qt's decoders refuse any one picture buffer larger than this, in every decode of the process (the
// window's own art is at most 6 MiB): the backstop for a file whose pixels need more than the size
// Qt reads from its header, as a GIF whose frame lies outside its screen.
inline constexpr int DecoderLimitMiB = 16;

// The picture at the card's width. Throws core::InvalidDataException with the reason when the picture
// is refused or cannot be decoded, core::IoException when the file cannot be opened.
QImage Decode(const std::filesystem::path& file);
QImage Decode(QIODevice& device);

}  // namespace orv::launcher::viewmodels::NewsCardImage
