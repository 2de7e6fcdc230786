// The plug-in as hosts load it: what it exports and needs, two copies of it
// in one process, and a host whose own names clash with the libraries the
// plug-in links in.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "ZemPluginSuffix.h"
#include "host/ZemFfgl.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The lines that command writes.
std::vector<std::string> linesOf(const std::string &command) {
  std::vector<std::string> lines;
  // The command runs through the shell, which is why callers put file names in single quotes.
  FILE *pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (!pipe) return lines;
  char line[4096];
  // A line longer than 4095 characters would come back in several pieces.
  while (fgets(line, sizeof line, pipe)) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines.push_back(text);
  }
  // The exit status is checked so that a tool that fails is not taken for one that found nothing.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

// The names of the plug-in's dynamic symbol table: defined, or undefined.
std::set<std::string> dynamicSymbols(const char *which) {
  std::set<std::string> names;
  // In the POSIX format each line starts with the symbol's name, and a space ends it.
  for (const std::string &line : linesOf(std::string("nm -D --format=posix ") + which + " '" + PLUGIN_FILE + "'")) {
    const std::string name = line.substr(0, line.find(' '));
    // Sanitizer builds add their own hooks beside ours.
    if (name.rfind("__asan", 0) == 0 || name.rfind("__ubsan", 0) == 0 || name.rfind("__sanitizer", 0) == 0) continue;
    // Drops the version that follows an @, as on libc's names; a name without one is kept whole.
    names.insert(name.substr(0, name.find('@')));
  }
  return names;
}

TEST(PluginLink, ExportsItsEntryPointItsTablesAndItsTextFunctionOnly) {
  const std::string suffix = ZEM_PLUGIN_SUFFIX;
  // The sets must be equal, so an extra export fails here just as a missing one does.
  EXPECT_EQ(dynamicSymbols("--defined-only"),
            (std::set<std::string>{"plugMain", "ZemMacFFGLParams_" + suffix, "ZemMacFFGLImagePorts_" + suffix,
                                   "ZemText_removeHtml"}));
  // json-c is linked in: none of its names is left for the host's to answer.
  for (const std::string &name : dynamicSymbols("--undefined-only"))
    EXPECT_NE(name.rfind("json_", 0), 0u) << name;
  std::string dynamic;
  // The dynamic section lists both the libraries that the loader must bring in and the flags
  // checked below.
  for (const std::string &line : linesOf(std::string("readelf -d '") + PLUGIN_FILE + "'")) dynamic += line + "\n";
  EXPECT_EQ(dynamic.find("libjson-c"), std::string::npos) << dynamic;
  EXPECT_NE(dynamic.find("SYMBOLIC"), std::string::npos) << "its own references bind to its own definitions";
  EXPECT_NE(dynamic.find("NODELETE"), std::string::npos) << "it stays loaded while its threads run";
}

// A loaded copy of the plug-in.
struct Loaded {
  // RTLD_GLOBAL offers this copy's names to whatever is loaded later, the harder case for a second
  // copy: its references would find the first copy's definitions if they did not bind to its own.
  // RTLD_NOW resolves the function references at once, so a missing one fails here and not in a
  // later call.
  explicit Loaded(const std::string &file) : handle(dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
    EXPECT_NE(handle, nullptr) << dlerror();
    // Stays null when the load or the lookup fails, so tests check it before they call it or name.
    if (handle) plugMain = reinterpret_cast<ZemFfglPlugMain>(dlsym(handle, ZEM_FFGL_ENTRY_POINT));
  }
  ~Loaded() {
    if (handle) dlclose(handle);
  }
  std::string name() const {
    const auto *info = static_cast<const ZemFfglInfo *>(plugMain(FF_GETINFO, ZemFfgl_word(0), nullptr).pointer);
    // The name is a field of fixed size, so the length is bounded by that size in case no NUL ends
    // it.
    return info ? std::string(info->name, strnlen(info->name, sizeof info->name)) : "(none)";
  }

  void *handle;
  ZemFfglPlugMain plugMain = nullptr;
};

// A copy of the bundle whose CFBundleName is name.
std::string copyBundle(const TempFolder &folder, const std::string &copy, const std::string &name) {
  const fs::path bundle = folder / copy;
  // A real second file is needed, since dlopen of a file already loaded hands back the same
  // library.
  fs::copy(PLUGIN_BUNDLE, bundle, fs::copy_options::recursive);
  const fs::path plist = bundle / "Contents/Info.plist";
  std::stringstream text;
  text << std::ifstream(plist).rdbuf();
  std::string contents = text.str();
  const std::string key = "<key>CFBundleName</key>";
  // The value is the first string element after the key, which the bundle's plist must contain.
  // The 8 is the length of the opening tag, so start is the first character of the old name.
  const size_t start = contents.find("<string>", contents.find(key)) + 8;
  contents.replace(start, contents.find("</string>", start) - start, name);
  // The temporary stream closes at the end of this statement, so the plist is complete on disk
  // before the caller loads the copy.
  std::ofstream(plist) << contents;
  return (bundle / "Contents/MacOS/ffglplugin").string();
}

TEST(PluginLink, TwoCopiesInOneHostEachKeepToTheirOwnBundleAndTables) {
  TempFolder folder;
  const Loaded first(copyBundle(folder, "First.bundle", "First"));
  const Loaded second(copyBundle(folder, "Second.bundle", "Second"));
  ASSERT_TRUE(first.plugMain && second.plugMain);
  // Different addresses show that two separate images are loaded, without which the checks below
  // would prove nothing.
  ASSERT_NE(first.plugMain, second.plugMain);
  EXPECT_EQ(first.name(), "First");
  EXPECT_EQ(second.name(), "Second");

  const std::string params = std::string("ZemMacFFGLParams_") + ZEM_PLUGIN_SUFFIX;
  EXPECT_NE(dlsym(first.handle, params.c_str()), dlsym(second.handle, params.c_str()));
  // Only the first copy is initialised at this point. Its count becomes 3 while the second's stays
  // 0, which a table shared between them could not give.
  ASSERT_EQ(first.plugMain(FF_INITIALISE, ZemFfgl_word(0), nullptr).value, 0u);
  EXPECT_EQ(first.plugMain(FF_GETNUMPARAMETERS, ZemFfgl_word(0), nullptr).value, 3u);
  EXPECT_EQ(second.plugMain(FF_GETNUMPARAMETERS, ZemFfgl_word(0), nullptr).value, 0u)
      << "the second copy's table is its own, not yet filled";
  ASSERT_EQ(second.plugMain(FF_INITIALISE, ZemFfgl_word(0), nullptr).value, 0u);
  EXPECT_EQ(second.plugMain(FF_GETNUMPARAMETERS, ZemFfgl_word(0), nullptr).value, 3u);
}

}  // namespace

// This program, as a host, brings json-c names of its own, which answer
// nothing the plug-in may ask: a plug-in that called them would abort.
extern "C" {
// Default visibility lets these names be exported from the program, which the dynamic linker
// searches before the libraries it loads. An unbound reference in the plug-in would therefore land
// here and end the test at once.
__attribute__((visibility("default"))) json_object *json_tokener_parse(const char *) { abort(); }
__attribute__((visibility("default"))) json_object *json_object_new_object(void) { abort(); }
__attribute__((visibility("default"))) json_object *json_object_new_double(double) { abort(); }
__attribute__((visibility("default"))) int json_object_put(json_object *) { abort(); }
__attribute__((visibility("default"))) json_bool json_object_object_get_ex(const json_object *, const char *,
                                                                          json_object **) {
  abort();
}
}

namespace {

TEST(PluginLink, AHostWithJsonNamesOfItsOwnLeavesThePluginItsOwn) {
  const Loaded plugin(PLUGIN_FILE);
  ASSERT_NE(plugin.plugMain, nullptr);
  // Initialising fills the parameter table, so it comes before the count and before any instance.
  ASSERT_EQ(plugin.plugMain(FF_INITIALISE, ZemFfgl_word(0), nullptr).value, 0u);
  ASSERT_EQ(plugin.plugMain(FF_GETNUMPARAMETERS, ZemFfgl_word(0), nullptr).value, 3u);
  const ZemFfglViewport viewport = {0, 0, 64, 48};
  void *instance = plugin.plugMain(FF_INSTANTIATEGL, ZemFfgl_pointerWord(&viewport), nullptr).pointer;
  // Failure is told by the value of the result word, so the pointer is wrapped in a word again to
  // be tested.
  ASSERT_FALSE(ZemFfgl_isFailure(ZemFfgl_pointerWord(instance)));
  const float radius = 0.5f;
  uint32_t bits;
  memcpy(&bits, &radius, sizeof bits);
  // Parameter 0 gets the float's bits, 0x3F000000 for 0.5, because the word carries numbers as raw
  // bits.
  const ZemFfglSetParameter set = {0, ZemFfgl_word(bits)};
  EXPECT_EQ(plugin.plugMain(FF_SETPARAMETER, ZemFfgl_pointerWord(&set), instance).value, 0u);
  // The instance is ended while the library is still open, since the destructor of plugin closes
  // it when the test returns.
  EXPECT_EQ(plugin.plugMain(FF_DEINSTANTIATEGL, ZemFfgl_word(0), instance).value, 0u);
}

}  // namespace
