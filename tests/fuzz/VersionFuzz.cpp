// Version texts: a parsed version is two to four components of digits that fit 32 bits, and its text
// reads back as the same version; the product stamp rule never fails.
#include "core/Version.h"
#include "tests/fuzz/FuzzCheck.h"

using orv::fuzz::Expect;
using orv::launcher::core::Version;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orv::fuzz::Text(data, size);
  (void)Version::FromProductStamp(text);
  auto version = Version::Parse(text);
  if (!version) return 0;
  Expect(text.find_first_not_of("0123456789.") == std::string_view::npos, "a version of more than digits and dots");
  Expect(version->Count() >= 2 && version->Count() <= 4, "a version of another number of components");
  Expect(version->Major() >= 0 && version->Minor() >= 0 && version->Build() >= -1 && version->Revision() >= -1,
         "a negative component");
  auto again = Version::Parse(version->ToString());
  Expect(again && *again == *version && again->Count() == version->Count(), "a version's text reads back otherwise");
  Expect(Version::Parse(version->ToString(3)).has_value(), "the three-part text does not read");
  return 0;
}
