# Coverage and sanitizer flags for the fuzz build: every target of ours is instrumented for libFuzzer
# and runs under the address and undefined-behaviour sanitizers. Sets ORV_FUZZ_SUPPORTED when the
# compiler can link a libFuzzer program (clang can; g++ cannot), and says so when it cannot.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles(
  "#include <cstddef>
   #include <cstdint>
   extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }"
  ORV_COMPILER_HAS_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)

if(ORV_COMPILER_HAS_LIBFUZZER)
  set(ORV_FUZZ_SUPPORTED ON)
  target_compile_options(orv_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
  target_link_options(orv_flags INTERFACE -fsanitize=address,undefined)
else()
  set(ORV_FUZZ_SUPPORTED OFF)
  message(WARNING "fuzz: ${CMAKE_CXX_COMPILER_ID} cannot build libFuzzer programs (-fsanitize=fuzzer); "
                  "no fuzz targets. Configure with clang++ (scripts/setup installs it).")
endif()
