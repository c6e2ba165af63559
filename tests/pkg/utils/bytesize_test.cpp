// Byte sizes of the max_size setting.
#include "pkg/utils/bytesize.h"

#include <gtest/gtest.h>

namespace {

// Units are case-insensitive and may follow spaces, trailing spaces are ignored, and commas are
// dropped. A bare "i" marks powers of 1024, so "10MiB" is 10 × 1,048,576 = 10,485,760 and ".5KiB"
// is 0.5 × 1024 = 512. Fractions are truncated, and "18EB" still fits below 2^64 ≈ 1.8447e19.
TEST(ParseByteSizeTest, Sizes) {
  struct Case {
    std::string_view text;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"10MB", 10'000'000},
      {"10MiB", 10'485'760},
      {"10 MiB", 10'485'760},
      {"10 mb", 10'000'000},
      {"10mb  ", 10'000'000},
      {"1.5GB", 1'500'000'000},
      {"0.5k", 500},
      {"1,024", 1'024},
      {"1,000kb", 1'000'000},
      {"10", 10},
      {"10b", 10},
      {"0", 0},
      {"1.", 1},
      {".5KiB", 512},
      {"1.9", 1},  // truncated toward zero
      {"3ki", 3'072},
      {"1gib", 1ull << 30},
      {"1T", 1'000'000'000'000},
      {"1TiB", 1ull << 40},
      {"2pb", 2'000'000'000'000'000},
      {"1Pi", 1ull << 50},
      {"1e", 1'000'000'000'000'000'000},
      {"15EiB", 15ull << 60},
      {"18EB", 18'000'000'000'000'000'000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = utils::ParseByteSize(c.text);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

// The number before the unit is quoted in parse errors. A leading space or sign leaves that number
// empty. Commas are removed before the message is written, so "1,2.3,4.5" becomes "12.34.5". Unit
// names are lowercased in errors, and "too large" repeats the input. "16 EiB" is 2^64, one past
// the largest uint64.
TEST(ParseByteSizeTest, Errors) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"", "strconv.ParseFloat: parsing \"\": invalid syntax"},
      {"MB", "strconv.ParseFloat: parsing \"\": invalid syntax"},
      {" 10MB", "strconv.ParseFloat: parsing \"\": invalid syntax"},
      {"-1MB", "strconv.ParseFloat: parsing \"\": invalid syntax"},
      {".", "strconv.ParseFloat: parsing \".\": invalid syntax"},
      {"1.2.3kb", "strconv.ParseFloat: parsing \"1.2.3\": invalid syntax"},
      {"1,2.3,4.5", "strconv.ParseFloat: parsing \"12.34.5\": invalid syntax"},
      {"10XB", "unhandled size name: xb"},
      {"10 M B", "unhandled size name: m b"},
      {"10kbs", "unhandled size name: kbs"},
      {"20EiB", "too large: 20EiB"},
      {"18446744073709551616", "too large: 18446744073709551616"},
      {"16 EiB", "too large: 16 EiB"},
      {"19EB", "too large: 19EB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = utils::ParseByteSize(c.text);
    ASSERT_FALSE(got.has_value()) << *got;
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

// A 1 followed by 400 zeros is beyond the double range of about 1.8e308, so the float parse fails
// before any size check.
TEST(ParseByteSizeTest, NumberBeyondTheFloatingRange) {
  const std::string huge = "1" + std::string(400, '0');
  auto got = utils::ParseByteSize(huge);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(),
            "strconv.ParseFloat: parsing \"" + huge + "\": value out of range");
}

}  // namespace
