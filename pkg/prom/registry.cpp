/*
 * Gathers samples from the registered collectors into checked, sorted metric families. During
 * collection, gatherSink resolves each descriptor once into its family and into a label layout
 * sorted by name, then tests each sample against it. Samples that pass get their label values
 * stored in one string table and kept as ids; the others become errors tagged with the sample's
 * collection sequence. Finish ranks the strings, sorts each family's samples and reports
 * duplicates. It returns either every error in collection order, combined into one, or the
 * families sorted by name. Registry copies its collector list under a shared lock and runs the
 * collectors without holding it.
 */
#include "pkg/prom/registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "pkg/prom/text_rank.h"
#include "pkg/prom/utf8.h"
#include "pkg/prom/value_format.h"
#include "pkg/utils/quote.h"

namespace prom {
namespace {

// The first character must be a letter or underscore, later ones may also be digits, and names
// starting with "__" are refused. For example "a9" passes but "9a" and "__a" fail.
bool validLabelName(std::string_view name) {
  if (name.empty() || name.starts_with("__")) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

const char* typeName(ValueType type) {
  return type == ValueType::kCounter ? "Counter" : "Gauge";
}

// The compact protocol-buffer text of a sample, as the consistency errors print it.
template <typename Values>
std::string sampleText(std::span<const std::string> names, const Values& values, ValueType type,
                       double value) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text +=
        fmt::format("label:{{name:{} value:{}}} ", utils::Quote(names[i]), utils::Quote(values[i]));
  }
  char number[kMaxValueLength];
  text += type == ValueType::kCounter ? "counter:{value:" : "gauge:{value:";
  text.append(number, FormatValue(number, value));
  text += "}";
  return text;
}

// What a descriptor's label names are wrong in, found once per descriptor.
struct NameProblem {
  // Only the first problem in sorted name order is kept, and every sample of the descriptor
  // reports it.
  enum Kind { kNone, kRepeated, kInvalid } kind = kNone;
  std::string name;
};

// The result of checking one descriptor, built once and shared by all its samples.
struct DescEntry {
  const LabelLayout* layout;
  std::size_t family;
  bool help_matches;
  NameProblem problem;
};

class gatherSink final : public Sink {
 public:
  void Retain(std::shared_ptr<const void> storage) override {
    result_.retained.push_back(std::move(storage));
  }

  void Add(const Desc& desc, ValueType type, double value,
           std::span<const std::string_view> label_values) override {
    // Every sample and every error sample takes a sequence number, including those that fail
    // below. Errors are sorted by it, and duplicate detection uses it to decide which copy came
    // first.
    const std::uint32_t sequence = next_sequence_++;
    // This happens before the cardinality check, so a failing sample can still create its family.
    const DescEntry& entry = entryFor(desc, type);
    Family& family = result_.families[entry.family];
    const LabelLayout& layout = *entry.layout;
    // Must come before the layout is applied, because variable_index points into label_values.
    if (label_values.size() != desc.variable_labels.size()) {
      addError(sequence,
               fmt::format("error collecting metric {}: inconsistent label cardinality: "
                           "expected {} label values but got {}",
                           DescString(desc), desc.variable_labels.size(), label_values.size()));
      return;
    }
    // Label values in label-name order, constant labels included.
    scratch_.clear();
    for (std::size_t i = 0; i < layout.names.size(); ++i) {
      const int index = layout.variable_index[i];
      scratch_.push_back(index < 0 ? std::string_view(layout.const_values[i])
                                   : label_values[static_cast<std::size_t>(index)]);
    }
    const auto sample = [&] { return sampleText(layout.names, scratch_, type, value); };
    // The family's help and type come from the first descriptor seen with that name; later
    // descriptors of the same name must match them.
    if (!entry.help_matches) {
      addError(sequence,
               fmt::format("collected metric {} {} has help {} but should have {}", desc.fq_name,
                           sample(), utils::Quote(desc.help), utils::Quote(family.help)));
      return;
    }
    if (type != family.type) {
      addError(sequence, fmt::format("collected metric {} {} should be a {}", desc.fq_name,
                                     sample(), typeName(family.type)));
      return;
    }
    if (entry.problem.kind == NameProblem::kRepeated) {
      addError(sequence, fmt::format("collected metric {} {{ {}}} has two or more labels with the "
                                     "same name: {}",
                                     utils::Quote(family.name), sample(), entry.problem.name));
      return;
    }
    if (entry.problem.kind == NameProblem::kInvalid) {
      addError(sequence, fmt::format("collected metric {} {{ {}}} has a label with an invalid "
                                     "name: {}",
                                     utils::Quote(family.name), sample(), entry.problem.name));
      return;
    }
    // Each value gets its id in the string table. A value is most often the very view the
    // previous sample had in that position, which needs neither a new entry nor a check.
    if (last_.size() < scratch_.size()) last_.resize(scratch_.size(), {std::string_view(), kNoId});
    ids_.clear();
    for (std::size_t i = 0; i < scratch_.size(); ++i) {
      const std::string_view text = scratch_[i];
      auto& [last_text, last_id] = last_[i];
      if (text.data() == last_text.data() && text.size() == last_text.size() && last_id != kNoId) {
        ids_.push_back(last_id);
        continue;
      }
      if (!ValidUtf8(text)) {
        addError(sequence, fmt::format("collected metric {} {{ {}}} has a label named {} whose "
                                       "value is not utf8: {}",
                                       utils::Quote(family.name), sample(),
                                       utils::Quote(layout.names[i]), utils::Quote(text)));
        return;
      }
      last_text = text;
      last_id = static_cast<std::uint32_t>(result_.strings.size());
      result_.strings.push_back(text);
      ids_.push_back(last_id);
    }
    // The sample records where its ids start in value_ids; its ids are appended there
    // contiguously.
    family.metrics.push_back(
        Metric{&layout, static_cast<std::uint32_t>(family.value_ids.size()), sequence, value});
    family.value_ids.insert(family.value_ids.end(), ids_.begin(), ids_.end());
  }

  void AddError(const Desc& desc, errors::Error error) override {
    // An error sample consumes a sequence number too, so its message sorts among the others in
    // collection order.
    addError(next_sequence_++,
             fmt::format("error collecting metric {}: {}", DescString(desc), error.Message()));
  }

  std::expected<Families, errors::Error> Finish() && {
    // Ranks are needed before findDuplicates sorts. The string table is complete at this point, so
    // data() can be handed to every family.
    rankStrings();
    for (Family& family : result_.families) {
      family.strings = result_.strings.data();
      findDuplicates(family);
    }
    rank_ = {};
    if (!errors_.empty()) {
      // A stable sort keeps messages that share a sequence number in the order they were added.
      std::stable_sort(errors_.begin(), errors_.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<errors::Error> errors;
      errors.reserve(errors_.size());
      for (auto& [sequence, text] : errors_) errors.emplace_back(std::move(text));
      return std::unexpected(CombineErrors(errors));
    }
    // Families with no samples are dropped, and the rest are ordered by name.
    std::erase_if(result_.families, [](const Family& family) { return family.metrics.empty(); });
    std::sort(result_.families.begin(), result_.families.end(),
              [](const Family& a, const Family& b) { return a.name < b.name; });
    return std::move(result_);
  }

 private:
  // A one-entry cache for collectors that add many samples in a row for the same descriptor.
  // Descriptors live for the process, so an address identifies one. The pointer into the
  // unordered_map stays valid as the map grows.
  const DescEntry& entryFor(const Desc& desc, ValueType type) {
    if (last_desc_ == &desc) return *last_entry_;
    auto found = entries_.find(&desc);
    if (found == entries_.end()) found = entries_.emplace(&desc, newEntry(desc, type)).first;
    last_desc_ = &desc;
    last_entry_ = &found->second;
    return found->second;
  }

  DescEntry newEntry(const Desc& desc, ValueType type) {
    DescEntry entry{};
    // The first descriptor with a given fq_name creates the family and fixes its help and type.
    auto [named, created] = family_index_.try_emplace(desc.fq_name, result_.families.size());
    if (created) {
      result_.families.push_back(Family{desc.fq_name, desc.help, type, {}, {}});
    }
    entry.family = named->second;
    entry.help_matches = result_.families[entry.family].help == desc.help;

    // Sort the names once per descriptor; every sample then just follows the permutation.
    // A code of i >= 0 is variable label i, a code of -1 - j is constant label j.
    std::vector<std::pair<std::string_view, int>> order;
    for (std::size_t j = 0; j < desc.const_labels.size(); ++j) {
      order.emplace_back(desc.const_labels[j].first, -1 - static_cast<int>(j));
    }
    for (std::size_t i = 0; i < desc.variable_labels.size(); ++i) {
      order.emplace_back(desc.variable_labels[i], static_cast<int>(i));
    }
    // A stable sort keeps equal names in insertion order, so a constant label comes before a
    // variable label of the same name. For example, const job="x" with variables a and z sorts to
    // a, job, z, with variable_index [0, -1, 1] and const_values ["", "x", ""].
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    LabelLayout& layout = result_.layouts.emplace_back();
    for (const auto& [name, code] : order) {
      layout.names.emplace_back(name);
      layout.variable_index.push_back(code >= 0 ? code : -1);
      layout.const_values.emplace_back(
          code >= 0 ? std::string()
                    : desc.const_labels[static_cast<std::size_t>(-1 - code)].second);
    }
    for (std::size_t i = 0; i < layout.names.size(); ++i) {
      // After sorting, a repeated name sits next to its twin. It is checked before validity,
      // because the previous name has already passed validation.
      if (i > 0 && layout.names[i] == layout.names[i - 1]) {
        entry.problem = {NameProblem::kRepeated, layout.names[i]};
        break;
      }
      if (!validLabelName(layout.names[i])) {
        entry.problem = {NameProblem::kInvalid, layout.names[i]};
        break;
      }
    }
    entry.layout = &layout;
    return entry;
  }

  // Orders the distinct label values once, so sorting the samples compares integers: equal
  // texts get equal ranks, and ranks follow byte order.
  void rankStrings() { rank_ = RankTexts(result_.strings); }

  // Sorts the family's samples and reports every sample whose name and label values an earlier
  // sample already had. Sorting puts such samples side by side, so no hash set is needed.
  void findDuplicates(Family& family) {
    // Compares by number of values and then rank by rank, ignoring label names. Ties are broken by
    // sequence, so the earliest copy leads each run of equal values.
    const auto values = [&](const Metric& m) { return family.LabelValues(m); };
    const auto compare = [&](const Metric& a, const Metric& b) {
      const auto va = values(a), vb = values(b);
      if (va.size() != vb.size()) return va.size() < vb.size() ? -1 : 1;
      for (std::size_t i = 0; i < va.size(); ++i) {
        const std::uint32_t ra = rank_[va.Id(i)], rb = rank_[vb.Id(i)];
        if (ra != rb) return ra < rb ? -1 : 1;
      }
      return 0;
    };
    std::sort(family.metrics.begin(), family.metrics.end(), [&](const Metric& a, const Metric& b) {
      const int c = compare(a, b);
      return c != 0 ? c < 0 : a.sequence < b.sequence;
    });
    bool any = false;
    for (std::size_t start = 0; start < family.metrics.size();) {
      std::size_t end = start + 1;
      while (end < family.metrics.size() &&
             compare(family.metrics[start], family.metrics[end]) == 0) {
        ++end;
      }
      // Within a run of equal values, only samples with equal label names collide.
      for (std::size_t k = start + 1; k < end; ++k) {
        const Metric& later = family.metrics[k];
        for (std::size_t j = start; j < k; ++j) {
          const Metric& earlier = family.metrics[j];
          // A dropped copy is never the reference, so a third copy is reported against the first
          // rather than the second.
          if (earlier.sequence == UINT32_MAX) continue;
          // The same layout pointer means the same names, which avoids comparing the vectors.
          if (earlier.layout != later.layout && earlier.layout->names != later.layout->names) {
            continue;
          }
          // Reported under the later copy's sequence number before that number is replaced by the
          // drop marker.
          addError(later.sequence,
                   fmt::format(
                       "collected metric {} {{ {}}} was collected before with the same "
                       "name and label values",
                       utils::Quote(family.name),
                       sampleText(later.layout->names, values(later), family.type, later.value)));
          family.metrics[k].sequence = UINT32_MAX;  // dropped: later copies compare to the first
          any = true;
          break;
        }
      }
      start = end;
    }
    if (any) {
      std::erase_if(family.metrics, [](const Metric& m) { return m.sequence == UINT32_MAX; });
    }
  }

  void addError(std::uint32_t sequence, std::string text) {
    errors_.emplace_back(sequence, std::move(text));
  }

  Families result_;
  std::map<std::string, std::size_t, std::less<>> family_index_;
  std::unordered_map<const Desc*, DescEntry> entries_;
  const Desc* last_desc_ = nullptr;
  const DescEntry* last_entry_ = nullptr;
  static constexpr std::uint32_t kNoId = UINT32_MAX;
  std::vector<std::string_view> scratch_;
  std::vector<std::uint32_t> ids_;
  std::vector<std::uint32_t> rank_;  // by string id, while finishing
  std::vector<std::pair<std::string_view, std::uint32_t>> last_;
  std::vector<std::pair<std::uint32_t, std::string>> errors_;
  std::uint32_t next_sequence_ = 0;
};

}  // namespace

void Registry::Register(std::shared_ptr<const Collector> collector) {
  // Exclusive lock, so Register never runs while Gather is copying the list.
  std::unique_lock lock(mu_);
  collectors_.push_back(std::move(collector));
}

std::expected<Families, errors::Error> Registry::Gather() const {
  std::vector<std::shared_ptr<const Collector>> collectors;
  {
    std::shared_lock lock(mu_);
    // A copy is made so that collectors run without the lock, and Register is not blocked by a
    // slow collection.
    collectors = collectors_;
  }
  // Each Gather uses a fresh sink, so concurrent gatherings share no state.
  gatherSink sink;
  for (const auto& collector : collectors) collector->Collect(sink);
  return std::move(sink).Finish();
}

std::string DescString(const Desc& desc) {
  std::string const_labels;
  for (const auto& [name, value] : desc.const_labels) {
    if (!const_labels.empty()) const_labels += ",";
    // Constant labels come out as name="value" joined by commas; variable label names are left
    // unquoted.
    const_labels += name + "=" + utils::Quote(value);
  }
  std::string variable_labels;
  for (const std::string& name : desc.variable_labels) {
    if (!variable_labels.empty()) variable_labels += ",";
    variable_labels += name;
  }
  return fmt::format("Desc{{fqName: {}, help: {}, constLabels: {{{}}}, variableLabels: {{{}}}}}",
                     utils::Quote(desc.fq_name), utils::Quote(desc.help), const_labels,
                     variable_labels);
}

errors::Error CombineErrors(const std::vector<errors::Error>& errors) {
  if (errors.size() == 1) return errors.front();
  // For example, two errors a and b give "2 error(s) occurred:\n* a\n* b".
  std::string text = fmt::format("{} error(s) occurred:", errors.size());
  for (const errors::Error& error : errors) text.append("\n* ").append(error.Message());
  return errors::Error(std::move(text));
}

}  // namespace prom
