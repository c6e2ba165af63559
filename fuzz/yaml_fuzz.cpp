// Any bytes as a configuration file: both readings give a record or an error, never a crash or
// a hang, and a syntax error leaves the record as it was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/settings_yaml.h"
#include "internal/exporter/config_yaml.h"
#include "pkg/yaml/decoder.h"
#include "pkg/yaml/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bool parses = yaml::Parse(text).has_value();

  exporter::Config config = exporter::kDefaultConfig;
  errors::Status failed = exporter::UnmarshalConfig(text, config);
  if (failed && !failed->Message().starts_with("yaml: ")) std::abort();
  if (!parses && (!failed || config != exporter::kDefaultConfig)) std::abort();

  config::Settings settings;
  errors::Status unpacked =
      yaml::DecodeFirstDocument(text, [&](yaml::Decoder& decoder, const yaml::Node& root) {
        config::DecodeSettings(decoder, root, settings);
      });
  if (unpacked && !unpacked->Is(yaml::ErrEOF()) && !unpacked->Message().starts_with("yaml: ")) {
    std::abort();
  }
  return 0;
}
