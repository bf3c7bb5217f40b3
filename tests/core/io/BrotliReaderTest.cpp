/*
 * Runs compressed text through BrotliReader from a source in memory and checks that the plain
 * bytes come back whatever the size of the source's pieces and of the caller's buffer. Sample
 * makes the text, FromString hands out its compressed form piece by piece, and DecodeAll keeps
 * reading until a call returns 0. Streams that are cut short or carry extra bytes must end in
 * InvalidDataException, while an exception thrown by the source itself must come through with its
 * kind intact.
 */
#include "core/io/BrotliReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "core/Errors.h"
#include "tests/support/ChannelBuilder.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::io;

namespace {

// A source over bytes in memory that hands them out in pieces of at most `piece` bytes.
BrotliReader::Source FromString(const std::string& bytes, std::size_t piece) {
  // The position is shared, so a copy of the lambda goes on where the other stopped. The text is
  // held by reference and must outlive the reader.
  auto offset = std::make_shared<std::size_t>(0);
  return [&bytes, piece, offset](std::byte* buffer, std::size_t size) {
    // Once all bytes are handed out the third term is 0, and the source reports its end by
    // returning 0.
    const std::size_t n = std::min({size, piece, bytes.size() - *offset});
    std::copy_n(reinterpret_cast<const std::byte*>(bytes.data()) + *offset, n, buffer);
    *offset += n;
    return n;
  };
}

std::string DecodeAll(const std::string& compressed, std::size_t piece, std::size_t outChunk) {
  BufferPool pool(4096);
  BrotliReader reader(FromString(compressed, piece), pool);
  std::string out;
  std::string buffer(outChunk, '\0');
  for (;;) {
    const std::size_t n = reader.Read(reinterpret_cast<std::byte*>(buffer.data()), buffer.size());
    if (n == 0) break;
    out.append(buffer, 0, n);
  }
  EXPECT_EQ(reader.Read(reinterpret_cast<std::byte*>(buffer.data()), buffer.size()), 0u);  // stays at the end
  return out;
}

std::string Sample() {
  // A fixed seed gives the same text on each call, so separate calls can be compared.
  std::mt19937 random(7);
  std::string text;
  while (text.size() < 300000) text += "line " + std::to_string(random() % 5000) + " of the sample\n";
  return text;
}

}  // namespace

TEST(BrotliReader, DecodesInAnySizeOfPieces) {
  const std::string plain = Sample();
  const std::string compressed = orv::tests::BrotliCompress(plain);
  EXPECT_EQ(DecodeAll(compressed, compressed.size(), 262144), plain);
  EXPECT_EQ(DecodeAll(compressed, 1, 100), plain);
  EXPECT_EQ(DecodeAll(compressed, 777, 1), plain);
  EXPECT_EQ(DecodeAll(orv::tests::BrotliCompress(""), 10, 10), "");
}

TEST(BrotliReader, BadStreamsAreDataErrors) {
  const std::string compressed = orv::tests::BrotliCompress(Sample());
  std::string flipped = compressed;
  // XOR with a nonzero value is certain to change the byte.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated", compressed.substr(0, compressed.size() - 20)},
      {"not brotli", std::string(1000, '\xff')},
      {"trailing bytes", compressed + "x"},
      {"second stream", compressed + compressed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(DecodeAll(c.bytes, 500, 4096), InvalidDataException);
  }
  // A flipped byte is either refused by the decoder or decodes to other bytes, which the hash catches.
  try {
    EXPECT_NE(DecodeAll(flipped, 500, 4096), Sample());
  } catch (const InvalidDataException&) {
  }
}

TEST(BrotliReader, SourceFailuresPropagateUnchanged) {
  BufferPool pool(16);
  BrotliReader reader([](std::byte*, std::size_t) -> std::size_t { throw IoException(IoErrorKind::DiskFull, "io"); },
                      pool);
  std::byte buffer[16];
  try {
    reader.Read(buffer, sizeof buffer);
    FAIL() << "no exception";
  } catch (const IoException& e) {
    EXPECT_EQ(e.Kind(), IoErrorKind::DiskFull);
  }
}
