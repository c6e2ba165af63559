// The block gzip writer: whole, valid gzip members for every cut of the input, a ratio as good
// as one stream's, and write failures that end the stream without a hang.
#include "pkg/prom/gzip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "tests/pkg/prom/gunzip.h"

namespace {

class stringWriter final : public prom::Writer {
 public:
  errors::Status Write(std::string_view data) override {
    ++writes;
    if (fail_from > 0 && writes >= fail_from) return errors::Error("write: broken pipe");
    text.append(data);
    return {};
  }
  std::string text;
  int writes = 0;
  int fail_from = 0;  // the first failing write, counted from 1; 0: none fails
};

// Metric lines with much repetition and some noise, as a scrape body has.
std::string body(std::size_t size) {
  std::mt19937 random(1);
  std::string text;
  while (text.size() < size) {
    text += "iptables_rule_bytes_total{chain=\"KUBE-SVC-" + std::to_string(random() % 500) +
            "\",rule=\"-m comment --comment shop/cart -j KUBE-SEP-" +
            std::to_string(random() % 100000) + "\",table=\"nat\"} " + std::to_string(random()) +
            "\n";
  }
  text.resize(size);
  return text;
}

std::string compress(std::string_view input, prom::GzipBlocks blocks, std::size_t piece) {
  stringWriter out;
  auto writer = prom::NewBlockGzipWriter(out, blocks);
  for (std::size_t at = 0; at < input.size(); at += piece) {
    EXPECT_FALSE(writer->Write(input.substr(at, piece)));
  }
  EXPECT_FALSE(writer->Close());
  return out.text;
}

TEST(BlockGzipWriterTest, DecodesToTheInputForEveryCut) {
  constexpr std::size_t kBlock = 1000;
  for (std::size_t size : {0, 1, 999, 1000, 1001, 2000, 3017, 70000}) {
    for (std::size_t parallel : {1, 2, 4}) {
      for (std::size_t piece : {1, 7, 4096}) {
        if (piece == 1 && size > 5000) continue;
        SCOPED_TRACE(testing::Message()
                     << size << " bytes, " << parallel << " at once, pieces of " << piece);
        const std::string input = body(size);
        const std::string gzip = compress(input, {kBlock, parallel}, piece);
        ASSERT_GE(gzip.size(), 18u);
        // zlib's own header at the default level.
        EXPECT_EQ(gzip.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
        EXPECT_EQ(prom_test::Gunzip(gzip), input);
      }
    }
  }
}

// Without the 32 KiB before each block, small blocks would compress far worse than one stream.
TEST(BlockGzipWriterTest, CompressesAsWellAsOneStream) {
  const std::string input = body(3 << 20);
  uLongf bound = compressBound(input.size());
  std::string whole(bound, '\0');
  ASSERT_EQ(
      compress2(reinterpret_cast<Bytef*>(whole.data()), &bound,
                reinterpret_cast<const Bytef*>(input.data()), input.size(), Z_DEFAULT_COMPRESSION),
      Z_OK);
  const std::string blocks = compress(input, {64 * 1024, 2}, 100000);
  EXPECT_EQ(prom_test::Gunzip(blocks), input);
  EXPECT_LT(static_cast<double>(blocks.size()), 1.01 * static_cast<double>(bound));
}

TEST(BlockGzipWriterTest, AFailedWriteEndsTheStream) {
  const std::string input = body(50000);
  for (int fail_from : {1, 2, 5}) {
    SCOPED_TRACE(testing::Message() << "writes fail from number " << fail_from);
    stringWriter out;
    out.fail_from = fail_from;
    auto writer = prom::NewBlockGzipWriter(out, {1000, 2});
    errors::Status status;
    for (std::size_t at = 0; at < input.size() && !status; at += 3000) {
      status = writer->Write(std::string_view(input).substr(at, 3000));
    }
    if (!status) status = writer->Close();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->Message(), "write: broken pipe");
    // Once failed, the writer writes nothing more.
    const int writes = out.writes;
    EXPECT_TRUE(writer->Write("more"));
    EXPECT_TRUE(writer->Close());
    EXPECT_EQ(out.writes, writes);
  }
}

}  // namespace
