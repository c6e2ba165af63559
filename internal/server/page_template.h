// A very small text template language for fixed pages: "{{.Field}}" inserts a field's text
// exactly as it is (no escaping), "{{range .List}}...{{end}}" repeats its block once per record
// of a list, and all other text is copied unchanged.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/errors/error.h"

namespace server {

// The data a template is filled from: text fields and lists of nested records. Inside a range
// block the fields are those of the current record.
struct TemplateData {
  std::map<std::string, std::string, std::less<>> fields;
  std::map<std::string, std::vector<TemplateData>, std::less<>> lists;
};

class PageTemplate {
 public:
  // Errors name the template and the line: `template: page:3: unclosed action`.
  static std::expected<PageTemplate, errors::Error> Parse(std::string name, std::string_view text);

  // Fails on a field or list that the data lacks.
  std::expected<std::string, errors::Error> Execute(const TemplateData& data) const;

 private:
  struct Node {
    enum class Kind { kText, kField, kRange };
    Kind kind;
    std::string text;  // the text, or the field or list name
    int line;
    std::vector<Node> body;  // the block of a range
  };

  PageTemplate(std::string name, std::vector<Node> nodes)
      : name_(std::move(name)), nodes_(std::move(nodes)) {}
  errors::Status execute(const std::vector<Node>& nodes, const TemplateData& data,
                         std::string& out) const;

  std::string name_;
  std::vector<Node> nodes_;
};

}  // namespace server
