#include "pkg/prom/text_rank.h"

#include <algorithm>

namespace prom {
namespace {

struct keyed {
  std::uint64_t word;  // eight bytes of the text from the current depth
  std::uint32_t id;
};

// Eight bytes of `text` from `depth`, big-endian and zero-padded: a smaller word means a smaller
// text, given equal bytes before `depth`; equal words say nothing yet.
std::uint64_t wordAt(std::string_view text, std::size_t depth) {
  std::uint64_t word = 0;
  for (std::size_t i = depth; i < depth + 8; ++i) {
    word = word << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  }
  return word;
}

}  // namespace

// A radix sort on eight-byte words, most significant first. Label texts share long beginnings
// ("-m comment --comment ..."), and they lie all over the reading: a comparison sort would
// compare those beginnings again at every step, each time a cache miss away; here each word of
// a text is read once, and the sorting moves small records only.
std::vector<std::uint32_t> RankTexts(std::span<const std::string_view> texts) {
  std::vector<keyed> items(texts.size());
  for (std::uint32_t i = 0; i < items.size(); ++i) items[i] = {wordAt(texts[i], 0), i};

  struct range {
    std::size_t begin, end, depth;  // items[begin, end) agree in their first `depth` bytes
  };
  std::vector<range> pending{{0, items.size(), 0}};
  // Whether items[i], in its final place, has the same text as items[i - 1]. Only texts that
  // end in the same word with the same length are equal, so the sort finds out on its way.
  std::vector<bool> same_as_previous(items.size());
  while (!pending.empty()) {
    const auto [begin, end, depth] = pending.back();
    pending.pop_back();
    if (end - begin < 2) continue;
    if (depth > 0) {
      // Sorted items visit their texts out of place: ask for a text a few items ahead.
      constexpr std::size_t kAhead = 8;
      for (std::size_t i = begin; i < end; ++i) {
        if (i + kAhead < end) __builtin_prefetch(texts[items[i + kAhead].id].data() + depth);
        items[i].word = wordAt(texts[items[i].id], depth);
      }
    }
    std::sort(items.begin() + begin, items.begin() + end,
              [](const keyed& a, const keyed& b) { return a.word < b.word; });
    for (std::size_t run = begin; run < end;) {
      std::size_t run_end = run + 1;
      while (run_end < end && items[run_end].word == items[run].word) ++run_end;
      // Texts that end within this word are each a beginning of the longer ones of the run, so
      // they go first, shorter before longer; the rest are told apart by the next word.
      const auto longer = std::stable_partition(
          items.begin() + run, items.begin() + run_end,
          [&](const keyed& item) { return texts[item.id].size() <= depth + 8; });
      std::sort(items.begin() + run, longer, [&](const keyed& a, const keyed& b) {
        return texts[a.id].size() < texts[b.id].size();
      });
      for (auto item = items.begin() + run + 1; item < longer; ++item) {
        same_as_previous[item - items.begin()] =
            texts[item->id].size() == texts[item[-1].id].size();
      }
      pending.push_back({static_cast<std::size_t>(longer - items.begin()), run_end, depth + 8});
      run = run_end;
    }
  }

  std::vector<std::uint32_t> ranks(texts.size());
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0 && !same_as_previous[i]) ++rank;
    ranks[items[i].id] = rank;
  }
  return ranks;
}

}  // namespace prom
