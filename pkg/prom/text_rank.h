// Ranking texts in byte order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace prom {

// The rank of each text in byte order: equal texts get equal ranks, a smaller text a smaller
// rank, and the ranks run from 0 without gaps.
std::vector<std::uint32_t> RankTexts(std::span<const std::string_view> texts);

}  // namespace prom
