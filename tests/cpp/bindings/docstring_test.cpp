/*
 * Checks the exact text that compose_docstring and compose_class_docstring build from a summary,
 * argument texts and a return text. Sections are left out when their text is null, and blank lines
 * separate those that remain. Python shows the result as it is, so every space and line feed
 * counts in the comparison.
 */
#include "bindings/quorlin/docstring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorlin::ArgDoc;
using quorlin::compose_class_docstring;
using quorlin::compose_docstring;

// Null and empty texts are different inputs: a null argument text drops the argument, while an
// empty one keeps its line with nothing after the colon. The same holds for returns.
struct MethodCase {
  const char* label;
  const char* summary;
  std::vector<ArgDoc> args;
  const char* returns;
  std::string expected;
};

TEST(Docstring, MethodLayouts) {
  // A summary gets a line feed if it does not end in one, then one more for the blank line; so "S"
  // and "S\n" give the same text, and "S\n\n" gives one more empty line. Continuation lines are
  // indented by 8 spaces under Args and by 4 under Returns.
  const std::vector<MethodCase> cases = {
      {"empty", nullptr, {}, nullptr, ""},
      {"undocumented args only", nullptr, {{"a", nullptr}, {nullptr, nullptr}}, nullptr, ""},
      {"summary alone", "S.", {}, nullptr, "S."},
      {"full",
       "Add (or overwrite) a file in the project directory; on CASC-era clients\n"
       "new paths get a custom FileDataID, persisted in the working listfile.",
       {{"path", "the client-internal path of the file"}, {"content", "the file contents"}},
       "the file's FileDataID (0 on MPQ-era clients)",
       "Add (or overwrite) a file in the project directory; on CASC-era clients\n"
       "new paths get a custom FileDataID, persisted in the working listfile.\n"
       "\n"
       "Args:\n"
       "    path: the client-internal path of the file\n"
       "    content: the file contents\n"
       "\n"
       "Returns:\n"
       "    the file's FileDataID (0 on MPQ-era clients)"},
      {"some args documented", "S", {{"a", nullptr}, {"b", "bee"}, {"c", nullptr}}, nullptr, "S\n\nArgs:\n    b: bee\n"},
      {"returns without args", "S", {{"a", nullptr}}, "r", "S\n\nReturns:\n    r"},
      {"returns alone", nullptr, {}, "r", "Returns:\n    r"},
      {"args without summary", nullptr, {{"a", "x"}}, nullptr, "Args:\n    a: x\n"},
      {"summary ending in a line feed", "S\n", {{"a", "x"}}, nullptr, "S\n\nArgs:\n    a: x\n"},
      {"summary ending in two line feeds", "S\n\n", {{"a", "x"}}, nullptr, "S\n\n\nArgs:\n    a: x\n"},
      {"multi-line texts", nullptr, {{"a", "one\ntwo"}, {"b", "end\n"}}, "r1\nr2",
       "Args:\n    a: one\n        two\n    b: end\n\n\nReturns:\n    r1\n    r2"},
      {"empty texts", nullptr, {{"a", ""}}, "", "Args:\n    a: \n\nReturns:\n    "},
      {"nameless argument", nullptr, {{nullptr, "x"}}, nullptr, "Args:\n    ?: x\n"},
  };
  for (const auto& c : cases) {
    // Holds pointers into the case, not copies, so the case has to outlive the call.
    quorlin::MethodDoc doc{c.summary, c.args.data(), c.args.size(), c.returns};
    EXPECT_EQ(compose_docstring(doc), c.expected) << c.label;
  }
}

TEST(Docstring, ClassLayouts) {
  const ArgDoc flags[] = {{"a", "first"}, {"b", "two\nlines"}};
  EXPECT_EQ(compose_class_docstring({"Summary.", nullptr, 0}), "Summary.");
  EXPECT_EQ(compose_class_docstring({nullptr, nullptr, 0}), "");
  EXPECT_EQ(compose_class_docstring({"Summary.", flags, 2}),
            "Summary.\n\nAttributes:\n    a: first\n    b: two\n        lines\n");
  // The count limits what is read: with 1, the second entry of flags stays out. An empty summary
  // acts like a null one and leaves no blank line in front.
  EXPECT_EQ(compose_class_docstring({"", flags, 1}), "Attributes:\n    a: first\n");
  EXPECT_EQ(compose_class_docstring({nullptr, flags, 1}), "Attributes:\n    a: first\n");
}

}  // namespace
