// The module's libxml2 error handler must leave with the module: a libxml2
// that outlives it (the host's) would otherwise call unloaded code.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace {

TEST(TextHtmlUnload, TakesTheErrorHandlerOutOfLibxml) {
  xmlInitParser();
  ASSERT_EQ(xmlStructuredError, nullptr);
  void *module = dlopen(TEXT_HTML_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  EXPECT_NE(xmlStructuredError, nullptr);
  ASSERT_EQ(dlclose(module), 0);
  ASSERT_EQ(dlopen(TEXT_HTML_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stayed loaded";
  EXPECT_EQ(xmlStructuredError, nullptr);
  // A parse error now reaches libxml2's own reporting, not freed code.
  xmlFreeDoc(xmlReadMemory("<a>", 3, "", nullptr, XML_PARSE_NOERROR));
  xmlFreeDoc(xmlReadMemory("<a>", 3, "", nullptr, 0));
}

TEST(TextHtmlUnload, LeavesAHandlerSetByAnotherAlone) {
  xmlInitParser();
  void *module = dlopen(TEXT_HTML_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const xmlStructuredErrorFunc hosts = [](void *, auto) {};
  xmlSetStructuredErrorFunc(nullptr, hosts);
  ASSERT_EQ(dlclose(module), 0);
  EXPECT_EQ(xmlStructuredError, hosts);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

}  // namespace
