// What the build puts in the plug-in's bundle, and the suffix of its exported names.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "ZemPluginSuffix.h"
#include "platform/bundle/ZemBundle.h"
#include "platform/heap/ZemHeap.h"
#include "plugin/ZemTextHtml.h"

namespace {

// The length checks match FFGL's fixed-width plug-in fields, four characters for the identifier
// and sixteen for the name.
TEST(PluginBundle, InfoPlistHoldsTheKeysOfAnFfglEffect) {
  const ZemBundleInfo info(std::string(ZEM_BUNDLE_DIR));
  EXPECT_EQ(info.text("FFGLPluginUniqueID").size(), 4u);
  const std::string name = info.text("CFBundleName");
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 16u);
  // Presence is asserted first, so that the comparison with 0 below speaks of a stored value.
  ASSERT_TRUE(info.has("FFGLPluginType"));
  EXPECT_EQ(info.integer("FFGLPluginType"), 0);  // an effect
  EXPECT_TRUE(std::regex_match(info.text("CFBundleShortVersionString"), std::regex("[0-9]+\\.[0-9]+(\\.[0-9]+)?")));
  EXPECT_FALSE(info.text("NSHumanReadableCopyright").empty());
  EXPECT_EQ(info.text("CFBundleExecutable"), "ffglplugin");

  const std::string description = info.text("description");
  EXPECT_NE(description.find("<p>"), std::string::npos);
  const ZemText plain = ZemText_removeHtml(description.c_str());
  ASSERT_NE(plain, nullptr);
  // The characters are copied out first, because the retain and release that follow take the count
  // from 0 to 1 and back, which disposes of the text.
  const std::string text = plain;
  ZemRetain(plain);
  ZemRelease(plain);
  EXPECT_EQ(text.find_first_of("<>"), std::string::npos) << text;
  EXPECT_NE(text.find("smoothness & cost"), std::string::npos) << text;
}

// The # operator does not expand its operand. The second macro passes its argument through once
// more, so the suffixed name is expanded before it becomes text.
#define ZEM_STRINGIFY(x) #x
#define ZEM_NAME_TEXT(x) ZEM_STRINGIFY(x)

// Defining a variable through the macro proves that its result is a valid identifier.
int ZEM_PLUGIN_SUFFIXED(zemSuffixProbe) = 1;

TEST(PluginBundle, ExportedNamesCarryTheBuildsUuidSuffix) {
  const std::string suffix = ZEM_PLUGIN_SUFFIX;
  // A UUID's 8-4-4-4-12 groups in capital hex, joined by underscores since a hyphen cannot stand
  // in an identifier.
  EXPECT_TRUE(std::regex_match(suffix, std::regex("[0-9A-F]{8}_[0-9A-F]{4}_[0-9A-F]{4}_[0-9A-F]{4}_[0-9A-F]{12}")))
      << suffix;
  EXPECT_EQ(std::string(ZEM_NAME_TEXT(ZEM_PLUGIN_SUFFIXED(ZemMacFFGLParams))), "ZemMacFFGLParams_" + suffix);
  EXPECT_EQ(ZEM_PLUGIN_SUFFIXED(zemSuffixProbe), 1);
}

}  // namespace
