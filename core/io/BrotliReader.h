#pragma once
// Streaming brotli decoding: reads compressed bytes from a source as needed and hands out decoded
// bytes, so an object of any size is decoded through fixed buffers. Invalid data, a stream that ends
// before it is complete and bytes after its end are all InvalidDataException; failures of the source
// propagate unchanged.
#include <brotli/decode.h>

#include <cstddef>
#include <functional>
#include <memory>

#include "core/io/BufferPool.h"

namespace orv::launcher::core::io {

class BrotliReader {
 public:
  // Fills the buffer with up to `size` compressed bytes; 0 at the end of the input.
  using Source = std::function<std::size_t(std::byte* buffer, std::size_t size)>;

  // The compressed input goes through a buffer rented from `inputPool` for the reader's life.
  BrotliReader(Source source, BufferPool& inputPool);
  BrotliReader(const BrotliReader&) = delete;
  BrotliReader& operator=(const BrotliReader&) = delete;

  // Decodes up to `size` bytes into `buffer`; 0 once the stream is complete and the input ends there.
  std::size_t Read(std::byte* buffer, std::size_t size);

 private:
  // Reads the next piece of input; false at the end of the input.
  bool Fill();

  struct FreeDecoder {
    void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
  };

  Source m_source;
  std::unique_ptr<BrotliDecoderState, FreeDecoder> m_state;
  BufferPool::Rental m_input;
  const std::uint8_t* m_nextIn = nullptr;
  std::size_t m_availIn = 0;
  bool m_finished = false;
};

}  // namespace orv::launcher::core::io
