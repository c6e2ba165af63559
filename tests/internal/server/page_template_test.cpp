// The page template language: insertion without escaping, range blocks, and its errors.
#include "internal/server/page_template.h"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(PageTemplateTest, FillsFieldsAndRepeatsRangeBlocks) {
  // The field .A is inserted twice, once on each side of a range over list L.
  auto page = PageTemplate::Parse("t", "<{{ .A }}>{{range .L}}[{{.X}}]{{end}}{{.A}}");
  ASSERT_TRUE(page.has_value()) << page.error().Message();
  // Each record of a list is its own TemplateData, and its fields are what the range block sees.
  // Here L has two records with X set to "1" and "2".
  TemplateData data{
      .fields = {{"A", "<&\">"}},
      .lists = {
          {"L", {{.fields = {{"X", "1"}}, .lists = {}}, {.fields = {{"X", "2"}}, .lists = {}}}}}};
  auto out = page->Execute(data);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  // The characters <, &, " and > in A come out unchanged. The result is "<" + A + ">", then
  // "[1][2]", then A again.
  EXPECT_EQ(*out, "<<&\">>[1][2]<&\">");
}

TEST(PageTemplateTest, ReportsErrorsWithNameAndLine) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"a\n{{.Name", "template: t:2: unclosed action"},
      {"{{end}}", "template: t:1: unexpected {{end}}"},
      {"\n\n{{range .L}}x", "template: t:3: unexpected EOF: {{range}} without {{end}}"},
      {"{{range L}}{{end}}", "template: t:1: range needs a field such as .Links"},
      {"x\n{{ printf }}", R"(template: t:2: unknown action "printf")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto page = PageTemplate::Parse("t", c.text);
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().Message(), c.want);
  }

  auto page = PageTemplate::Parse("t", "{{range .L}}{{.Missing}}{{end}}\n{{.Gone}}");
  ASSERT_TRUE(page.has_value());
  TemplateData one_record{.fields = {}, .lists = {{"L", {TemplateData{}}}}};
  EXPECT_EQ(page->Execute(one_record).error().Message(),
            "template: t:1: can't evaluate field Missing");
  // With no list L at all, the range itself fails, before any field inside it is evaluated.
  EXPECT_EQ(page->Execute(TemplateData{}).error().Message(),
            "template: t:1: can't range over field L");
}

}  // namespace
}  // namespace server
