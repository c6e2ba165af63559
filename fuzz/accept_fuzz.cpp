// Any Accept header gives one of the four media types with a known escaping.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/prom/negotiate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  const prom::Negotiated negotiated = prom::NegotiateFormat(header);
  const std::string_view escaping = negotiated.escaping;
  if (escaping != "underscores" && escaping != "allow-utf-8" && escaping != "dots" &&
      escaping != "values") {
    std::abort();
  }
  if (prom::ContentType(negotiated).empty()) std::abort();
  return 0;
}
