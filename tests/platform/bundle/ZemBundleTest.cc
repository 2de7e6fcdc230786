/*
 * Checks how a bundle is found from a code address and how the values of its Info.plist are read.
 * The lookup tests copy a small probe library into a temporary folder, load it and pass the
 * address of its function to the lookup, which must name the bundle folder only when the file lies
 * in Contents/MacOS. The plist tests write a file into such a folder and read it back through
 * ZemBundleInfo, covering value kinds, number parsing, broken files and rereading. The last test
 * joins both halves.
 */
#include "platform/bundle/ZemBundle.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdint.h>

#include <filesystem>
#include <string>

#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A copy of the probe library at relative inside folder, loaded while it lives.
class LoadedProbe {
 public:
  // Creates the missing parent folders first, because the copy needs them. A failed load is
  // recorded as a test failure but leaves the handle null, so the tests also assert that
  // function() is not null before they use the address.
  LoadedProbe(const TempFolder &folder, const std::string &relative) : file(folder / relative) {
    fs::create_directories(file.parent_path());
    fs::copy_file(BUNDLE_PROBE, file);
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
  }
  // A handle that was never opened must not be passed to dlclose.
  ~LoadedProbe() {
    if (handle) dlclose(handle);
  }
  const void *function() const { return handle ? dlsym(handle, "zemBundleProbe") : nullptr; }

  const fs::path file;

 private:
  void *handle = nullptr;
};

TEST(Bundle, IsFoundTwoFoldersAboveTheLoadedFileThatHoldsTheAddress) {
  TempFolder folder;
  LoadedProbe probe(folder, "Effect.bundle/Contents/MacOS/effect");
  ASSERT_NE(probe.function(), nullptr);
  const std::optional<ZemBundle> bundle = ZemBundle_findContaining(probe.function());
  ASSERT_TRUE(bundle.has_value());
  // The temporary folder may itself be reached through a symbolic link, so the expected paths are
  // resolved just like the ones the lookup returns.
  const fs::path root = fs::canonical(folder.path());
  EXPECT_EQ(bundle->path, (root / "Effect.bundle").string());
  EXPECT_EQ(bundle->executablePath, (root / "Effect.bundle/Contents/MacOS/effect").string());
}

TEST(Bundle, PathsAreCanonicalWhenTheFileWasLoadedByAWindingPath) {
  TempFolder folder;
  fs::create_directories(folder / "elsewhere");
  LoadedProbe probe(folder, "Effect.bundle/Contents/MacOS/effect");
  // Loaded again by another spelling of the same file: the loader hands back the same image.
  const std::string winding = (folder / "elsewhere/../Effect.bundle/Contents/MacOS/../MacOS/effect").string();
  // The path goes through another folder and back with "..", so a result taken over unresolved
  // from the loader would not equal the canonical path below.
  void *again = dlopen(winding.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(again, nullptr) << dlerror();
  const std::optional<ZemBundle> bundle = ZemBundle_findContaining(dlsym(again, "zemBundleProbe"));
  // Drops only the reference taken by the second dlopen; the probe still holds its own, so the
  // library stays loaded until the end of the test.
  dlclose(again);
  ASSERT_TRUE(bundle.has_value());
  EXPECT_EQ(bundle->path, (fs::canonical(folder.path()) / "Effect.bundle").string());
}

// Each path breaks one part of the expected layout: the wrong last folder, the wrong folder above
// it, no folders in between, or no bundle at all.
TEST(Bundle, IsNotFoundOutsideContentsMacOs) {
  for (const char *relative : {"Effect.bundle/Contents/Other/effect", "Effect.bundle/Other/MacOS/effect",
                               "Effect.bundle/effect", "effect"}) {
    TempFolder folder;
    LoadedProbe probe(folder, relative);
    ASSERT_NE(probe.function(), nullptr) << relative;
    EXPECT_FALSE(ZemBundle_findContaining(probe.function()).has_value()) << relative;
  }
}

int localVariable;

TEST(Bundle, IsNotFoundForAProgramOutsideABundleOrAnAddressInNoImage) {
  // This test program lies in the build tree, not in a bundle.
  EXPECT_FALSE(ZemBundle_findContaining(reinterpret_cast<const void *>(&ZemBundle_findContaining)).has_value());
  // Data of the test program belongs to a loaded image just as its functions do, but that image
  // lies in no bundle. The null and stack addresses below belong to no image.
  EXPECT_FALSE(ZemBundle_findContaining(&localVariable).has_value());
  EXPECT_FALSE(ZemBundle_findContaining(nullptr).has_value());
  int onTheStack = 0;
  EXPECT_FALSE(ZemBundle_findContaining(&onTheStack).has_value());
}

TEST(Bundle, HostExecutablePathIsTheRunningProgram) {
  EXPECT_EQ(ZemBundle_getHostExecutablePath(), fs::canonical(BUNDLE_TEST_PROGRAM).string());
}

// Wraps dictionary entries in a complete property list. The entries go in unchanged, so callers
// must write markup characters as entities, such as &amp; for an ampersand.
std::string plist(const std::string &dictionary) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n" +
         dictionary + "\n</dict>\n</plist>\n";
}

TEST(BundleInfo, ReadsEachKindOfValue) {
  TempFolder folder;
  // The entries mix plain values with awkward ones: a container, a value with no key, a repeated
  // key and a key with no value. "After" follows the stray value to show that reading carries on
  // past it.
  folder.write("B.bundle/Contents/Info.plist",
               plist("  <key>Name</key> <string>Quabex &amp; co</string>\n"
                     "  <!-- a comment -->\n"
                     "  <key>Html</key><string>&lt;p&gt;Soft&lt;/p&gt;</string>\n"
                     "  <key>Type</key><integer>1</integer>\n"
                     "  <key>Ratio</key><real>2.5</real>\n"
                     "  <key>Yes</key><true/>\n"
                     "  <key>No</key><false/>\n"
                     "  <key>Empty</key><string></string>\n"
                     "  <key>Nested</key><dict><key>Inner</key><string>x</string></dict>\n"
                     "  <key>List</key><array><string>y</string></array>\n"
                     "  <string>a value without a key</string>\n"
                     "  <key>After</key><string>still read</string>\n"
                     "  <key>Twice</key><string>first</string><key>Twice</key><string>last</string>\n"
                     "  <key>Dangling</key>"));
  const ZemBundleInfo info((folder / "B.bundle").string());
  const struct {
    const char *key;
    const char *text;
    int64_t integer;
    bool present;
  } cases[] = {
      {"Name", "Quabex & co", 0, true},   {"Html", "<p>Soft</p>", 0, true}, {"Type", "1", 1, true},
      {"Ratio", "2.5", 2, true},          {"Yes", "", 1, true},             {"No", "", 0, true},
      {"Empty", "", 0, true},             {"Nested", "", 0, false},         {"Inner", "", 0, false},
      {"List", "", 0, false},             {"After", "still read", 0, true}, {"Twice", "last", 0, true},
      {"Dangling", "", 0, false},         {"Absent", "", 0, false},
  };
  // Each key is read in all three ways. The real 2.5 gives the integer 2, true gives 1 with an
  // empty text, and an empty string counts as present. Nested and List are absent although
  // written, since containers are not kept, and Inner does not leak out of its dictionary. Of the
  // two values for Twice the last one wins.
  for (const auto &c : cases) {
    EXPECT_EQ(info.text(c.key), c.text) << c.key;
    EXPECT_EQ(info.integer(c.key), c.integer) << c.key;
    EXPECT_EQ(info.has(c.key), c.present) << c.key;
  }
}

// The number is read from the start of the text and stops at the first character that does not
// fit: "12.5" gives 12 and "3rd" gives 3. A leading space or a single sign is accepted, "--5" and
// "x" give 0, and values beyond 64 bits are held at the nearest limit.
TEST(BundleInfo, IntegersAreTheLeadingIntegerOfTheText) {
  const struct {
    const char *written;
    int64_t integer;
  } cases[] = {
      {"12.5", 12}, {"3rd", 3},  {"x", 0},   {"-7", -7}, {" 42", 42}, {"+5", 5}, {"--5", 0}, {"", 0},
      {"99999999999999999999", INT64_MAX},   {"-99999999999999999999", INT64_MIN},
  };
  for (const auto &c : cases) {
    TempFolder folder;
    folder.write("B.bundle/Contents/Info.plist", plist(std::string("<key>V</key><string>") + c.written + "</string>"));
    EXPECT_EQ(ZemBundleInfo((folder / "B.bundle").string()).integer("V"), c.integer) << c.written;
  }
}

// Every failure looks like an empty dictionary: no key is present, texts are empty and integers
// are 0. The file that is cut short shows that a value read before the error is not kept either.
TEST(BundleInfo, AMissingOrMalformedFileHasNoKeys) {
  const struct {
    const char *what;
    const char *contents;  // null: no file
  } cases[] = {
      {"no file", nullptr},
      {"not XML", "FFGLPluginType = 1"},
      {"cut short", "<plist version=\"1.0\"><dict><key>K</key><string>v"},
      {"not a plist", "<dict><key>K</key><string>v</string></dict>"},
      {"an array at the top", "<plist version=\"1.0\"><array><string>K</string></array></plist>"},
  };
  for (const auto &c : cases) {
    TempFolder folder;
    if (c.contents) folder.write("B.bundle/Contents/Info.plist", c.contents);
    const ZemBundleInfo info((folder / "B.bundle").string());
    EXPECT_FALSE(info.has("K")) << c.what;
    EXPECT_EQ(info.text("K"), "") << c.what;
    EXPECT_EQ(info.integer("K"), 0) << c.what;
  }
}

TEST(BundleInfo, IsReadFromTheBundleFoundForAnAddressAndAfreshEachTime) {
  TempFolder folder;
  LoadedProbe probe(folder, "Effect.bundle/Contents/MacOS/effect");
  const std::optional<ZemBundle> bundle = ZemBundle_findContaining(probe.function());
  ASSERT_TRUE(bundle.has_value());
  folder.write("Effect.bundle/Contents/Info.plist", plist("<key>FFGLPluginType</key><integer>0</integer>"));
  // An integer of 0 is also what an absent key gives, so has() is checked as well to prove that
  // the key was read.
  EXPECT_EQ(ZemBundleInfo(*bundle).integer("FFGLPluginType"), 0);
  EXPECT_TRUE(ZemBundleInfo(*bundle).has("FFGLPluginType"));
  folder.write("Effect.bundle/Contents/Info.plist", plist("<key>FFGLPluginType</key><integer>1</integer>"));
  // The same bundle value now gives 1, so the contents belong to each ZemBundleInfo and are not
  // remembered per bundle.
  EXPECT_EQ(ZemBundleInfo(*bundle).integer("FFGLPluginType"), 1);
}

}  // namespace
