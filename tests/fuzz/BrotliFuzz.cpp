// The brotli reader: any bytes decode or fail as invalid data, in pieces no larger than asked for,
// however the input arrives; a stream that decodes to more than the cap (a bomb) is stopped at the
// cap as the downloader stops it, without memory growing with the output; and bytes that brotli
// compressed decode back to themselves.
#include <brotli/encode.h>

#include <algorithm>
#include <vector>

#include "core/io/BrotliReader.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace orv::launcher::core;
using orv::fuzz::Expect;

namespace {

constexpr std::size_t kOutputBuffer = 65536;
// The size the manifest promises: decoding stops once the output passes it.
constexpr std::size_t kCap = 4 * 1024 * 1024;

io::BufferPool& Pool() {
  static io::BufferPool pool(kOutputBuffer);
  return pool;
}

// Decodes `input`, handing it over `piece` bytes at a time; none when the output passes the cap.
std::optional<std::string> Decode(std::string_view input, std::size_t piece) {
  std::size_t offset = 0;
  io::BrotliReader reader(
      [&](std::byte* buffer, std::size_t size) {
        const std::size_t n = std::min({size, piece, input.size() - offset});
        std::copy_n(reinterpret_cast<const std::byte*>(input.data() + offset), n, buffer);
        offset += n;
        return n;
      },
      Pool());
  std::string out;
  std::vector<std::byte> buffer(kOutputBuffer);
  for (;;) {
    const std::size_t ask = 1 + (out.size() + piece) % buffer.size();
    const std::size_t n = reader.Read(buffer.data(), ask);
    Expect(n <= ask, "the reader gave more than asked for");
    if (n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), n);
    if (out.size() > kCap) return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = orv::fuzz::Text(data, size);
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 64;
  try {
    (void)Decode(input, piece);
  } catch (const InvalidDataException&) {
  }

  if (size <= 4096) {
    std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(size) + 16);
    std::size_t length = compressed.size();
    const int quality = size == 0 ? 0 : data[size - 1] % 12;
    Expect(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, size, data, &length,
                                 compressed.data()) == BROTLI_TRUE,
           "brotli could not compress");
    auto decoded = Decode(orv::fuzz::Text(compressed.data(), length), piece);
    Expect(decoded && *decoded == input, "compressed bytes do not decode back to themselves");
  }
  return 0;
}
