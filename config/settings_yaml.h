// The YAML form of the scrape settings.
#pragma once

#include "config/settings.h"
#include "pkg/yaml/decoder.h"

namespace config {

// Keys: scrape_uri, insecure; every other key is ignored.
void DecodeSettings(yaml::Decoder& decoder, const yaml::Node& node, Settings& settings);

}  // namespace config
