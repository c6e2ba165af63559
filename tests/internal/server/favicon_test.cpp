// The built-in icon: a single 32x32 32-bit image in the ICO layout, served on every request.
#include "internal/server/favicon.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/internal/server/front_recorder.h"

namespace server {
namespace {

using boost::beast::http::verb;

// Reads size bytes at offset as a little-endian number, folding in from the last byte: bytes 0x28,
// 0, 0, 0 give 40.
std::uint32_t Le(const std::string& bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

TEST(FaviconTest, ServesTheIconInItsLayout) {
  auto handler = NewFavicon();
  for (verb method : {verb::get, verb::post}) {
    testing::Recorder recorder;
    handler->ServeHTTP(recorder, testing::MakeRequest(method, "/favicon.ico?x=1"));
    EXPECT_EQ(recorder.status(), 200u);
    EXPECT_EQ(recorder.header("Content-Type"), "image/x-icon");
    // Method and query string make no difference; 4286 bytes are 62 of headers, 4096 of pixels and
    // 128 of mask.
    ASSERT_EQ(recorder.body().size(), 4286u);
  }

  testing::Recorder recorder;
  handler->ServeHTTP(recorder, testing::MakeRequest(verb::get, "/favicon.ico"));
  const std::string& icon = recorder.body();
  // The expected prefix is built with an explicit length because it contains zero bytes, where a
  // plain C string would end.
  EXPECT_EQ(icon.substr(0, 8), std::string("\0\0\1\0\1\0\x20\x20", 8));

  struct Field {
    const char* name;
    std::size_t offset;
    int size;
    std::uint32_t want;
  };
  // The counts fit together: pixel data 4096 = 32 × 32 × 4, image size 4264 = 40 + 4096 + 128 mask
  // bytes, and the bitmap height 64 is twice the width.
  const Field fields[] = {
      {"palette size", 8, 1, 0},
      {"reserved", 9, 1, 0},
      {"planes", 10, 2, 1},
      {"bits per pixel", 12, 2, 32},
      {"image size", 14, 4, 4264},
      {"image offset", 18, 4, 22},
      {"header size", 22, 4, 40},
      {"bitmap width", 26, 4, 32},
      {"bitmap height", 30, 4, 64},
      {"bitmap planes", 34, 2, 1},
      {"bitmap bits", 36, 2, 32},
      {"compression", 38, 4, 0},
      {"pixel data size", 42, 4, 4096},
      {"x pixels per metre", 46, 4, 8504},
      {"y pixels per metre", 50, 4, 8504},
      {"colours used", 54, 4, 0},
      {"important colours", 58, 4, 0},
  };
  for (const Field& field : fields) {
    EXPECT_EQ(Le(icon, field.offset, field.size), field.want) << field.name;
  }

  // The emblem: every pixel is deep blue or fully transparent, and the mask marks exactly the
  // transparent ones. Some are drawn and some are not.
  int drawn = 0;
  for (int pixel = 0; pixel < 32 * 32; ++pixel) {
    SCOPED_TRACE(pixel);
    // Pixels start at 62 = image offset 22 + header size 40; the mask starts at 4158 = 62 + 4096,
    // one bit per pixel, highest bit first.
    const std::size_t at = 62 + 4 * pixel;
    const auto alpha = static_cast<unsigned char>(icon[at + 3]);
    const bool masked = (static_cast<unsigned char>(icon[4158 + pixel / 8]) >> (7 - pixel % 8)) & 1;
    EXPECT_EQ(masked, alpha == 0);
    if (alpha == 0) continue;
    ++drawn;
    EXPECT_EQ(icon.substr(at, 3), std::string("\xd9\x44\x00", 3));  // blue 217, green 68, red 0
  }
  EXPECT_GT(drawn, 100);
  EXPECT_LT(drawn, 32 * 32);
}

}  // namespace
}  // namespace server
