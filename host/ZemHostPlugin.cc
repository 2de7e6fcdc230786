/*
 * Finds a plug-in file, loads it and wraps its single entry point in typed calls. Each
 * ZemHostPlugin method packs its argument into a ZemFfglWord, sends it with a function code and
 * reads the word that comes back as a number, a pointer or a failure. Text and records that the
 * plug-in points to are copied into the host's own strings and structs before a method returns.
 * The library object must outlive the ZemHostPlugin made from its entry point, and instance calls
 * need the handle that instantiate returned.
 */
#include "host/ZemHostPlugin.h"

#include <dlfcn.h>
#include <string.h>

#include <filesystem>
#include <stdexcept>

#include "platform/bundle/ZemBundle.h"

namespace fs = std::filesystem;

namespace {

// Texts that the plug-in hands over: NUL-terminated, read at most this far.
constexpr size_t kMaxText = 4096;

// Stops at the NUL or at maxLength, whichever comes first, so a fixed field with no terminator can
// be read by passing its size. A null pointer gives an empty string.
std::string textAt(const void *pointer, size_t maxLength = kMaxText) {
  const char *text = static_cast<const char *>(pointer);
  return text ? std::string(text, strnlen(text, maxLength)) : std::string();
}

// Both tests are needed: a failure answer shares the word with the pointer, and a plug-in may also
// answer null.
bool isPointer(ZemFfglWord result) { return result.pointer && !ZemFfgl_isFailure(result); }

}  // namespace

std::string ZemHostPlugin_findFile(const std::string &path) {
  // With an error code, a path that cannot be examined counts as not existing and gets the message
  // below instead of a filesystem exception.
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) throw std::runtime_error("no plug-in bundle or file at " + path);
  if (!fs::is_directory(status)) return path;
  // When this name is unusable, the folder's name stands in. canonical drops a trailing slash,
  // which would leave stem empty, and follows links: "/plugs/Blur.bundle/" gives "Blur", so the
  // file is "/plugs/Blur.bundle/Contents/MacOS/Blur".
  std::string executable = ZemBundleInfo(path).text("CFBundleExecutable");
  // A name, not a path that could lead out of the bundle.
  if (executable.empty() || executable.find('/') != std::string::npos || executable == "." || executable == "..")
    executable = fs::canonical(path, error).stem().string();
  const fs::path file = fs::path(path) / "Contents" / "MacOS" / executable;
  if (!fs::is_regular_file(file, error))
    throw std::runtime_error(path + " is not a plug-in bundle: it has no " + file.string());
  return file.string();
}

ZemHostLibrary::ZemHostLibrary(const std::string &file) {
  // An absolute path: the loader must not search its library folders.
  std::error_code error;
  const fs::path absolute = fs::absolute(file, error);
  // RTLD_NOW binds every function at load time, so an unresolved one is reported here rather than
  // ending the program in the middle of a frame.
  handle = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(file + " is not an FFGL plug-in: " + textAt(dlerror()));
  entry = reinterpret_cast<ZemFfglPlugMain>(dlsym(handle, ZEM_FFGL_ENTRY_POINT));
  if (!entry) {
    // The destructor does not run for an object whose constructor throws, so the handle has to be
    // closed by hand.
    dlclose(handle);
    throw std::runtime_error(file + " is not an FFGL plug-in: it has no " ZEM_FFGL_ENTRY_POINT);
  }
}

// handle is never null here, since the constructor throws otherwise. After this the entry point is
// a dangling address.
ZemHostLibrary::~ZemHostLibrary() { dlclose(handle); }

ZemHostDescription ZemHostPlugin::info() {
  const ZemFfglWord info = call(FF_GETINFO, ZemFfgl_word(0));
  if (!isPointer(info)) throw std::runtime_error("the plug-in gives no information about itself");
  const auto *record = static_cast<const ZemFfglInfo *>(info.pointer);
  ZemHostDescription description;
  // The field sizes bound the reads, as a name that fills all its bytes has no NUL after it.
  description.uniqueId = textAt(record->uniqueId, sizeof record->uniqueId);
  description.name = textAt(record->name, sizeof record->name);
  description.pluginType = record->pluginType;
  description.apiMajorVersion = record->apiMajorVersion;
  description.apiMinorVersion = record->apiMinorVersion;
  return description;
}

// These details are optional: without a record, description keeps the values it came with.
void ZemHostPlugin::extendedInfo(ZemHostDescription &description) {
  const ZemFfglWord extended = call(FF_GETEXTENDEDINFO, ZemFfgl_word(0));
  if (isPointer(extended)) {
    const auto *more = static_cast<const ZemFfglExtendedInfo *>(extended.pointer);
    description.majorVersion = more->pluginMajorVersion;
    description.minorVersion = more->pluginMinorVersion;
    description.description = textAt(more->description);
    description.about = textAt(more->about);
  }
}

void ZemHostPlugin::initialise() {
  if (ZemFfgl_isFailure(call(FF_INITIALISE, ZemFfgl_word(0)))) throw std::runtime_error("the plug-in failed to initialise");
}

void ZemHostPlugin::deinitialise() { call(FF_DEINITIALISE, ZemFfgl_word(0)); }

// A failed query and an answer of 0 look the same to the caller.
uint32_t ZemHostPlugin::capability(uint32_t capability) {
  const ZemFfglWord answer = call(FF_GETPLUGINCAPS, ZemFfgl_word(capability));
  return ZemFfgl_isFailure(answer) ? 0 : answer.value;
}

// A failed count gives an empty list, and a parameter whose name or default is refused still gets
// its entry, so position and index always agree.
std::vector<ZemHostParameter> ZemHostPlugin::parameters() {
  const ZemFfglWord count = call(FF_GETNUMPARAMETERS, ZemFfgl_word(0));
  std::vector<ZemHostParameter> parameters;
  if (ZemFfgl_isFailure(count)) return parameters;
  for (uint32_t index = 0; index < count.value; ++index) {
    ZemHostParameter parameter;
    parameter.index = index;
    const ZemFfglWord name = call(FF_GETPARAMETERNAME, ZemFfgl_word(index));
    if (isPointer(name)) parameter.name = textAt(name.pointer);
    const ZemFfglWord defaultValue = call(FF_GETPARAMETERDEFAULT, ZemFfgl_word(index));
    parameter.type = call(FF_GETPARAMETERTYPE, ZemFfgl_word(index)).value;
    // The type decides how the default's word is read: as a pointer for text, as a number for the
    // rest. It therefore has to be known before defaultValue is touched.
    if (parameter.type == kZemFfglTypeText) {
      if (isPointer(defaultValue)) parameter.defaultText = textAt(defaultValue.pointer);
    } else if (!ZemFfgl_isFailure(defaultValue)) {
      // The word carries the bits of a float, not a whole number, so they are copied rather than
      // converted: 0x3F000000 becomes 0.5.
      memcpy(&parameter.defaultValue, &defaultValue.value, sizeof parameter.defaultValue);
    }
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

// The returned handle belongs to the plug-in; the host only passes it back, and ends it with
// deinstantiate.
void *ZemHostPlugin::instantiate(const ZemFfglViewport &viewport) {
  const ZemFfglWord instance = call(FF_INSTANTIATEGL, ZemFfgl_pointerWord(&viewport));
  if (!isPointer(instance)) throw std::runtime_error("the plug-in failed to make an instance");
  return instance.pointer;
}

void ZemHostPlugin::deinstantiate(void *instance) { call(FF_DEINSTANTIATEGL, ZemFfgl_word(0), instance); }

bool ZemHostPlugin::setParameter(void *instance, uint32_t index, ZemFfglWord value) {
  // The record lives on this stack frame, so its address is good only until the call returns. The
  // same holds for seconds in setTime.
  const ZemFfglSetParameter record = {index, value};
  return !ZemFfgl_isFailure(call(FF_SETPARAMETER, ZemFfgl_pointerWord(&record), instance));
}

void ZemHostPlugin::setTime(void *instance, double seconds) {
  call(FF_SETTIME, ZemFfgl_pointerWord(&seconds), instance);
}

void ZemHostPlugin::resize(void *instance, const ZemFfglViewport &viewport) {
  call(FF_RESIZE, ZemFfgl_pointerWord(&viewport), instance);
}

bool ZemHostPlugin::processOpenGl(void *instance, const ZemFfglProcessOpenGl &frame) {
  return !ZemFfgl_isFailure(call(FF_PROCESSOPENGL, ZemFfgl_pointerWord(&frame), instance));
}

// The names are for display; an unknown type keeps its number, so 77 would show as "type 77" if no
// case has it.
std::string ZemHostPlugin_typeName(uint32_t type) {
  switch (type) {
    case kZemFfglTypeBoolean: return "boolean";
    case kZemFfglTypeEvent: return "event";
    case kZemFfglTypeRed: return "red";
    case kZemFfglTypeGreen: return "green";
    case kZemFfglTypeBlue: return "blue";
    case kZemFfglTypeXPosition: return "x";
    case kZemFfglTypeYPosition: return "y";
    case kZemFfglTypeStandard: return "standard";
    case kZemFfglTypeText: return "text";
    default: return "type " + std::to_string(type);
  }
}
