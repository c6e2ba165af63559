// Ranking label texts in byte order, against ranks worked out with a plain sort.
#include "pkg/prom/text_rank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::uint32_t> expectedRanks(const std::vector<std::string>& texts) {
  std::vector<std::string> distinct = texts;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<std::uint32_t> ranks;
  for (const std::string& text : texts) {
    ranks.push_back(static_cast<std::uint32_t>(
        std::lower_bound(distinct.begin(), distinct.end(), text) - distinct.begin()));
  }
  return ranks;
}

std::vector<std::uint32_t> ranksOf(const std::vector<std::string>& texts) {
  std::vector<std::string_view> views(texts.begin(), texts.end());
  return prom::RankTexts(views);
}

TEST(RankTextsTest, FollowsByteOrder) {
  using namespace std::string_literals;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"only"},
      {"b", "a", "b", ""},
      // Texts ending inside, at and just past an eight-byte word, with zero bytes in them.
      {"abcdefgh"s, "abcdefg"s, "abcdefgh\0"s, "abcdefghi"s, "abcdefgg~"s, "abcdefg\0"s,
       "abcdefg\0\0"s, "\0"s, ""s, "abcdefghh"s, "abcdefgi"s, "abcdefgh"s},
      // Bytes above 0x7f sort after ASCII.
      {"-m comment \xc3\xa9", "-m comment z", "-m comment", "-m comment \xc3\xa9"},
      // Long shared beginnings, as kube-proxy comments have.
      {"-m comment --comment \"shop/cart:http cluster IP\" -j KUBE-SVC-2",
       "-m comment --comment \"shop/cart:http cluster IP\" -j KUBE-SVC-1",
       "-m comment --comment \"shop/cart:http\" -j KUBE-SVC-1",
       "-m comment --comment \"shop/cart:http cluster IP\" -j KUBE-SVC-1"},
  };
  for (const auto& texts : cases) {
    SCOPED_TRACE(testing::Message() << texts.size() << " texts");
    EXPECT_EQ(ranksOf(texts), expectedRanks(texts));
  }
}

TEST(RankTextsTest, MatchesAPlainSortOnRandomTexts) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    // Few letters and a shared beginning of random length make long equal stretches likely.
    const std::string shared(random() % 20, 'k');
    std::vector<std::string> texts(1 + random() % 300);
    for (std::string& text : texts) {
      text = shared.substr(0, random() % (shared.size() + 1));
      const std::size_t extra = random() % 12;
      for (std::size_t i = 0; i < extra; ++i) text.push_back("\0ak\xff"[random() % 4]);
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_EQ(ranksOf(texts), expectedRanks(texts));
  }
}

}  // namespace
