/*
 * Tests DecodeSettings, driven through yaml::Unmarshal by the local Decode helper, on three
 * things: the YAML 1.1 boolean words accepted by insecure, values whose type does not fit a field,
 * and a null document. A failure comes back as a filled status whose message lists the unmarshal
 * errors. The rows show that a failed decode leaves the record as it was, while a null document
 * resets it to its default.
 */
#include "config/settings_yaml.h"

#include <string>

#include <gtest/gtest.h>

namespace config {
namespace {

errors::Status Decode(const std::string& text, Settings& settings) {
  return yaml::Unmarshal(text, [&](yaml::Decoder& decoder, const yaml::Node& root) {
    DecodeSettings(decoder, root, settings);
  });
}

TEST(DecodeSettingsTest, InsecureTakesTheYaml11Booleans) {
  for (std::string word :
       {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"}) {
    SCOPED_TRACE(word);
    Settings settings;
    EXPECT_FALSE(Decode("insecure: " + word + "\n", settings).has_value());
    EXPECT_TRUE(settings.Insecure);
  }
  for (std::string word :
       {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF", "~", ""}) {
    SCOPED_TRACE(word);
    // Insecure starts true, so each word is seen to clear it rather than leave a default.
    Settings settings{.ScrapeUri = "", .Insecure = true};
    EXPECT_FALSE(Decode("insecure: " + word + "\n", settings).has_value());
    EXPECT_FALSE(settings.Insecure);
  }
}

TEST(DecodeSettingsTest, ValuesThatDoNotFit) {
  struct Row {
    std::string text;
    std::string error;
  };
  const Row rows[] = {
      {"insecure: \"true\"\n", "line 1: cannot unmarshal !!str `true` into bool"},
      {"insecure: 1\n", "line 1: cannot unmarshal !!int `1` into bool"},
      {"insecure: enabled\n", "line 1: cannot unmarshal !!str `enabled` into bool"},
      {"scrape_uri: [a]\n", "line 1: cannot unmarshal !!seq into string"},
      {"[a, b]\n", "line 1: cannot unmarshal !!seq into config.Settings"},
      {"5\n", "line 1: cannot unmarshal !!int `5` into config.Settings"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The record is filled beforehand so that any field a failed decode touched would show in the
    // final comparison.
    Settings settings{.ScrapeUri = "http://a/m", .Insecure = true};
    errors::Status failed = Decode(row.text, settings);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->Message(), "yaml: unmarshal errors:\n  " + row.error);
    EXPECT_EQ(settings, (Settings{.ScrapeUri = "http://a/m", .Insecure = true}));
  }
}

TEST(DecodeSettingsTest, NullDocumentEmptiesTheRecord) {
  Settings settings{.ScrapeUri = "http://a/m", .Insecure = true};
  EXPECT_FALSE(Decode("null\n", settings).has_value());
  EXPECT_EQ(settings, Settings());
}

}  // namespace
}  // namespace config
