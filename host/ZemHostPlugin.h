#pragma once

// A loaded FFGL plug-in and the calls the host makes to it: one method per
// function code, with the inputs built and the results checked.

#include <stdint.h>

#include <string>
#include <vector>

#include "host/ZemFfgl.h"

// The plug-in file that path names: path itself when it is a file; for a
// bundle folder, the file in its Contents/MacOS named by the Info.plist key
// CFBundleExecutable, or else by the folder's name without its extension.
// Throws std::runtime_error when there is no such file or folder.
std::string ZemHostPlugin_findFile(const std::string &path);

// The plug-in file, loaded (privately: its names do not serve other code)
// while the object lives.
class ZemHostLibrary {
 public:
  // Throws std::runtime_error "<file> is not an FFGL plug-in: <why>" when the
  // file cannot be loaded or exports no plugMain.
  explicit ZemHostLibrary(const std::string &file);
  ~ZemHostLibrary();
  ZemHostLibrary(const ZemHostLibrary &) = delete;
  ZemHostLibrary &operator=(const ZemHostLibrary &) = delete;

  ZemFfglPlugMain plugMain() const { return entry; }

 private:
  void *handle = nullptr;
  ZemFfglPlugMain entry = nullptr;
};

// What the plug-in says of itself (codes 0 and 13).
struct ZemHostDescription {
  std::string uniqueId;  // up to 4 bytes
  std::string name;      // up to 16 bytes
  uint32_t pluginType = 0;
  uint32_t apiMajorVersion = 0, apiMinorVersion = 0;
  uint32_t majorVersion = 0, minorVersion = 0;
  std::string description;
  std::string about;
};

struct ZemHostParameter {
  uint32_t index = 0;
  std::string name;
  uint32_t type = 0;           // kZemFfglType...
  float defaultValue = 0;      // for every type but text
  std::string defaultText;     // for text parameters
};

// Methods throw std::runtime_error with a one-line message where said; the
// others pass the plug-in's answer on. Instance methods take the handle that
// instantiate gave.
class ZemHostPlugin {
 public:
  explicit ZemHostPlugin(ZemFfglPlugMain plugMain) : plugMain(plugMain) {}

  // Code 0. Throws when the plug-in gives no info record.
  ZemHostDescription info();
  // Code 13: adds the versions and texts to description (none when the
  // plug-in gives no extended info record).
  void extendedInfo(ZemHostDescription &description);
  // Code 1. Throws when it fails.
  void initialise();
  // Code 2.
  void deinitialise();
  // Code 10.
  uint32_t capability(uint32_t capability);
  // Codes 4, then 5, 6 and 15 for each parameter.
  std::vector<ZemHostParameter> parameters();

  // Code 18. Throws when it fails.
  void *instantiate(const ZemFfglViewport &viewport);
  // Code 19.
  void deinstantiate(void *instance);
  // Code 8. False when the plug-in refuses the value.
  bool setParameter(void *instance, uint32_t index, ZemFfglWord value);
  // Code 20.
  void setTime(void *instance, double seconds);
  // Code 23.
  void resize(void *instance, const ZemFfglViewport &viewport);
  // Code 17. False when it fails.
  bool processOpenGl(void *instance, const ZemFfglProcessOpenGl &frame);

 private:
  ZemFfglWord call(uint32_t code, ZemFfglWord input, void *instance = nullptr) {
    return plugMain(code, input, instance);
  }

  ZemFfglPlugMain plugMain;
};

// The name of a parameter type ("standard", "boolean", ...; "type <n>" for others).
std::string ZemHostPlugin_typeName(uint32_t type);
