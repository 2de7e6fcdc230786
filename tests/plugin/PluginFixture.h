/*
 * Lets a test drive the plug-in's call interface inside the test process. The constructor writes a
 * default Info.plist, but the plug-in object is made only at the first call, from the port lists
 * and composition the fixture holds by then. Every request goes through call, which adds the
 * bundle; value, instantiate and setParameter pack their arguments into words or records for it
 * and unpack the result.
 */
#pragma once

// A plug-in object of the tests' own: its tables, a bundle folder whose
// Info.plist the test writes, a fake composition for its runners and a host
// path of the test's choice.

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin/ZemMacFFGL.h"
#include "plugin/ZemMacFFGLInstance.h"
#include "tests/plugin/FakeRunner.h"
#include "tests/support/TempFolder.h"

// One key of an Info.plist: its value element, such as "<string>x</string>".
struct PlistKey {
  std::string key;
  std::string value;
};

// The text goes in as it is, so the caller escapes any markup in it.
inline PlistKey plistText(const std::string &key, const std::string &text) {
  return {key, "<string>" + text + "</string>"};
}
inline PlistKey plistInteger(const std::string &key, long value) {
  return {key, "<integer>" + std::to_string(value) + "</integer>"};
}

// Copies the bit pattern without converting the number: 0.5f gives 0x3F000000. floatOf is the
// reverse.
inline uint32_t bitsOf(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float floatOf(uint32_t bits) {
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

// json-c keeps the text inside the value, so it is copied here before the value changes or is
// freed.
inline std::string jsonText(json_object *value) { return json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN); }

class PluginFixture : public ::testing::Test {
 protected:
  PluginFixture() {
    bundle.path = (folder / "Effect.bundle").string();
    bundle.executablePath = bundle.path + "/Contents/MacOS/effect";
    // The description is escaped twice, so that parsing the XML still leaves HTML, with a
    // paragraph tag and an ampersand entity in it.
    writePlist({plistText("FFGLPluginUniqueID", "ZQBX"), plistText("CFBundleName", "Quabex"),
                plistInteger("FFGLPluginType", 0), plistText("CFBundleShortVersionString", "1.2"),
                plistText("description", "&lt;p&gt;Soft &amp;amp; glowing&lt;/p&gt;"),
                plistText("NSHumanReadableCopyright", "Copyright the makers")});
  }

  void writePlist(const std::vector<PlistKey> &keys) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const PlistKey &key : keys) text += "<key>" + key.key + "</key>" + key.value + "\n";
    folder.write("Effect.bundle/Contents/Info.plist", text + "</dict>\n</plist>\n");
  }

  // The runner factory keeps the composition pointer held at the first call, so a test changes the
  // contents of the composition rather than replacing it later. The host path is read anew each
  // time the plug-in asks.
  ZemMacFFGLPlugin &plugin() {
    if (!made)
      made = std::make_unique<ZemMacFFGLPlugin>(
          params, imagePorts,
          ZemMacFFGLPlugin::Environment{FakeRunner_factory(composition), [this] { return hostPath; }});
    return *made;
  }

  ZemFfglWord call(uint32_t code, ZemFfglWord input = ZemFfgl_word(0), void *instance = nullptr) {
    return plugin().call(code, input, instance, bundle);
  }
  uint32_t value(uint32_t code, uint32_t input = 0) { return call(code, ZemFfgl_word(input)).value; }

  // Gives null on failure. The viewport is on the stack, so its address holds only for the
  // duration of the call.
  void *instantiate(uint32_t width = 640, uint32_t height = 480) {
    const ZemFfglViewport viewport = {0, 0, width, height};
    const ZemFfglWord result = call(FF_INSTANTIATEGL, ZemFfgl_pointerWord(&viewport));
    return ZemFfgl_isFailure(result) ? nullptr : result.pointer;
  }

  bool setParameter(void *instance, uint32_t index, ZemFfglWord word) {
    const ZemFfglSetParameter set = {index, word};
    return !ZemFfgl_isFailure(call(FF_SETPARAMETER, ZemFfgl_pointerWord(&set), instance));
  }
  bool setParameter(void *instance, uint32_t index, float number) {
    return setParameter(instance, index, ZemFfgl_word(bitsOf(number)));
  }

  // The JSON text of an instance's kept value, "(none)" when it has none.
  static std::string kept(void *instance, const std::string &port) {
    // Reads the plug-in's own object behind the opaque pointer, which must therefore come from
    // instantiate and still be alive.
    const auto &values = static_cast<ZemMacFFGLInstance *>(instance)->portValues;
    const auto found = values.find(port);
    return found == values.end() ? "(none)" : jsonText(found->second);
  }

  TempFolder folder;
  ZemBundle bundle;
  std::shared_ptr<FakeComposition> composition = std::make_shared<FakeComposition>();
  std::string hostPath = "/usr/bin/a-host";
  std::vector<ZemMacFFGLParam> params;
  std::vector<std::string> imagePorts;

 private:
  // Declared last so that it is destroyed first, while the members its environment reaches still
  // exist.
  std::unique_ptr<ZemMacFFGLPlugin> made;
};
