// Any set of Accept-Encoding lines gives one of the three codings, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pkg/prom/negotiate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A line feed in the input starts another header line.
  std::vector<std::string_view> lines;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (true) {
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    if (end == rest.npos) break;
    rest.remove_prefix(end + 1);
  }
  const prom::Coding coding = prom::NegotiateEncoding(lines);
  if (coding != prom::Coding::kIdentity && coding != prom::Coding::kGzip &&
      coding != prom::Coding::kZstd) {
    std::abort();
  }
  return 0;
}
