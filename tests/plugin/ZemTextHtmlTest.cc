/*
 * Checks the conversion of HTML to plain text and the logging of libxml2's errors. Conversion
 * results are new heap texts, so most tests pass them through a helper that copies the characters
 * out and then disposes of the text, while one test follows the heap's live count directly. The
 * error tests first call the handler with hand-made errors and then let a real parse reach it
 * through libxml2's global hook. A log capture sees only what is logged during its own lifetime,
 * so each is created just before the call it watches.
 */
#include "plugin/ZemTextHtml.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/heap/ZemHeap.h"
#include "tests/support/LogCapture.h"

namespace {

// The text's contents, "(null)" for none, the text disposed of.
std::string taken(ZemText text) {
  // The copy must come before the release, which ends the text's life.
  const std::string contents = text ? text : "(null)";
  ZemRetain(text);
  ZemRelease(text);
  return contents;
}

TEST(TextHtml, KeepsTheTextContentWithoutMarkUpScriptsOrStyles) {
  // Elements add no separator of their own, so two paragraphs run together as "OneTwo", while a
  // newline between them in the source is kept. Entities are decoded after mark-up is recognised:
  // "&lt;b&gt;" comes out as "<b>" and is not stripped as a tag.
  const struct {
    const char *html;
    const char *text;
  } cases[] = {
      {"<p>Hello</p><script>alert(1)</script>", "Hello"},
      {"<style>p { color: red }</style><p>Styled</p>", "Styled"},
      {"<head><style>b{}</style><script src=x></script></head><body>Body</body>", "Body"},
      {"<div>a<script>x</script>b<style>y</style>c</div>", "abc"},
      {"<script>only a script</script>", ""},
      {"<p>One</p><p>Two</p>", "OneTwo"},
      {"<b>bold</b> and <i>italic</i>", "bold and italic"},
      {"<p>unclosed <b>tags", "unclosed tags"},
      {"Fish &amp; chips", "Fish & chips"},
      {"&lt;b&gt; is a tag", "<b> is a tag"},
      {"Caf&eacute; &#x263A; &#65;", "Caf\xC3\xA9 \xE2\x98\xBA A"},
      {"text<!-- a comment -->more", "textmore"},
      {"<p>Soft glow</p>\n<p>by three blurs</p>", "Soft glow\nby three blurs"},
  };
  for (const auto &c : cases) EXPECT_EQ(taken(ZemText_removeHtml(c.html)), c.text) << c.html;
}

TEST(TextHtml, ATextWithoutMarkUpIsANewCopyAndNullStaysNull) {
  for (const char *plain : {"", "plain words > 3"}) {
    const ZemText copy = ZemText_removeHtml(plain);
    ASSERT_NE(copy, nullptr);
    // Both sides are pointers, so this compares addresses; the contents are compared on the next
    // line.
    EXPECT_NE(copy, plain);
    EXPECT_EQ(taken(copy), plain);
  }
  EXPECT_EQ(ZemText_removeHtml(nullptr), nullptr);
}

TEST(TextHtml, ResultsAreRegisteredTexts) {
  // Counted relative to the start, so that texts still alive from elsewhere do not matter.
  const size_t live = ZemHeap_getLiveCount();
  const ZemText text = ZemText_removeHtml("<p>x</p>");
  EXPECT_EQ(ZemHeap_getLiveCount(), live + 1);
  // A new text has a count of 0: the first retain makes it 1, and the matching release disposes of
  // it.
  EXPECT_EQ(ZemRetain(text), 1);
  EXPECT_EQ(ZemRelease(text), 0);
  EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST(TextHtml, LibxmlErrorsAreLoggedWithoutTheirFinalNewline) {
  // Just one newline is cut: "two\n\n" keeps its first. A null message is logged as an empty one.
  const struct {
    const char *message;  // null: none
    int line;
    const char *logged;
  } cases[] = {
      {"Tag nope invalid\n", 3, "Error: Tag nope invalid (line 3)"},
      {"no newline", 4, "Error: no newline (line 4)"},
      {"two\n\n", 5, "Error: two\n (line 5)"},
      {"\n", 6, "Error:  (line 6)"},
      {nullptr, 7, "Error:  (line 7)"},
  };
  for (const auto &c : cases) {
    LogCapture log;
    xmlError error = {};
    // The field is a plain char pointer, but it points to a string literal here, so the handler
    // must not write to it.
    error.message = const_cast<char *>(c.message);
    error.line = c.line;
    ZemXmlError(nullptr, &error);
    ASSERT_EQ(log.lines().size(), 1u) << c.logged;
    EXPECT_TRUE(log.contains(c.logged)) << log.lines()[0];
  }
  LogCapture log;
  ZemXmlError(nullptr, nullptr);
  EXPECT_TRUE(log.contains("Error:  (line 0)"));
}

TEST(TextHtml, LibxmlReportsGoToTheLogWhileTheModuleIsLoaded) {
  // Nothing in this test installs the handler; it has to be in place already from the loading of
  // the module.
  EXPECT_EQ(xmlStructuredError, ZemXmlError);
  LogCapture log;
  // A parse that asks for error reports.
  xmlDocPtr document = xmlReadMemory("<a>", 3, "", nullptr, 0);
  xmlFreeDoc(document);
  EXPECT_TRUE(log.contains("Error: ")) << (log.lines().empty() ? "nothing logged" : log.lines()[0]);
}

}  // namespace
