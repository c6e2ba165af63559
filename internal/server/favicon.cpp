#include "internal/server/favicon.h"

#include <span>
#include <string_view>

namespace server {

namespace {

// The bytes of internal/server/favicon.ico, turned into a list of literals at build time.
constexpr unsigned char kIcon[] = {
#include "internal/server/favicon.ico.inc"
};

// The ICO layout: a 6-byte header, one 16-byte directory entry, a 40-byte bitmap header,
// 32x32 pixels of 4 bytes and a 32x32 one-bit mask.
static_assert(sizeof(kIcon) == 6 + 16 + 40 + 32 * 32 * 4 + 32 * 32 / 8);

class favicon final : public http::Handler {
 public:
  void ServeHTTP(http::ResponseWriter& writer, const http::Request& /*request*/) override {
    writer.Header().set("Content-Type", "image/x-icon");
    // A client that has gone away is no concern of ours: the write error is dropped.
    (void)writer.Write(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  }

 private:
  const std::span<const unsigned char> body{kIcon};
};

}  // namespace

std::shared_ptr<http::Handler> NewFavicon() {
  return std::make_shared<favicon>();
}

}  // namespace server
