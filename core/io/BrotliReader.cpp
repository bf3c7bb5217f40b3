#include "core/io/BrotliReader.h"

#include <new>
#include <string>

#include "core/Errors.h"

namespace orv::launcher::core::io {

BrotliReader::BrotliReader(Source source, BufferPool& inputPool)
    : m_source(std::move(source)), m_state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)), m_input(inputPool) {
  if (!m_state) throw std::bad_alloc();
}

bool BrotliReader::Fill() {
  m_availIn = m_source(m_input.Data(), m_input.Size());
  m_nextIn = reinterpret_cast<const std::uint8_t*>(m_input.Data());
  return m_availIn > 0;
}

std::size_t BrotliReader::Read(std::byte* buffer, std::size_t size) {
  if (m_finished || size == 0) return 0;
  for (;;) {
    std::size_t availOut = size;
    auto* nextOut = reinterpret_cast<std::uint8_t*>(buffer);
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(m_state.get(), &m_availIn, &m_nextIn, &availOut, &nextOut, nullptr);
    const std::size_t got = size - availOut;
    switch (result) {
      case BROTLI_DECODER_RESULT_ERROR: {
        std::string code = BrotliDecoderErrorString(BrotliDecoderGetErrorCode(m_state.get()));
        if (!code.empty() && code.front() == '_') code.erase(0, 1);
        throw InvalidDataException("invalid brotli data (" + code + ")");
      }
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The decoder stops at the end of its stream and leaves what follows unread; an object is one
        // stream and nothing else, so anything after it means the data is not what was published.
        m_finished = true;
        if (m_availIn > 0 || Fill()) throw InvalidDataException("unexpected data after the brotli stream");
        return got;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (got > 0) return got;
        if (!Fill()) throw InvalidDataException("brotli stream ends before it is complete");
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        return got;  // the buffer is full
    }
  }
}

}  // namespace orv::launcher::core::io
