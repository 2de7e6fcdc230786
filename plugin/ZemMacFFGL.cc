/*
 * Answers the function codes a host sends to a FreeFrame GL plug-in, by a lookup in the parameter
 * table, a read of the bundle's keys or a call on an instance. call wraps dispatch so that
 * exceptions become the failure word; dispatch checks that an instance handle is live before it
 * acts on the code. The tables are built by starting the composition once, on FF_INITIALISE or an
 * input-frame query, whichever comes first; the parameter codes only read them. Instances enter
 * the live set when made and leave it before they are destroyed. Records whose addresses go to the
 * host are appended to deques and stay there.
 */
#include "plugin/ZemMacFFGL.h"

#include <stdlib.h>
#include <string.h>

#include <exception>
#include <memory>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlContext.h"
#include "platform/heap/ZemHeap.h"
#include "plugin/ZemMacFFGLFrame.h"
#include "plugin/ZemMacFFGLInstance.h"
#include "plugin/ZemTextHtml.h"

namespace {

const ZemFfglWord kFailure = ZemFfgl_word(kZemFfglFailure);
const ZemFfglWord kSuccess = ZemFfgl_word(kZemFfglSuccess);

// Hosts whose textures are stored top row first: their images are flipped on
// the way in and out.
const char *const kFlippingHosts[] = {".app/Contents/MacOS/Avenue", ".app/Contents/MacOS/Arena"};

// The composition's executable lies beside the plug-in's own: ".../MacOS/Foo" gives
// ".../MacOS/Foo-composition".
std::string compositionExecutable(const ZemBundle &bundle) { return bundle.executablePath + "-composition"; }

// text's first bytes into a field of the host's, zero-filled and not terminated when full.
template <size_t size>
void copyField(char (&field)[size], const std::string &text) {
  // Zeroing the whole field first pads short texts: with a size of 4, "AB" becomes A, B, 0, 0,
  // while "ABCDE" is cut to ABCD and has no terminator.
  memset(field, 0, size);
  memcpy(field, text.data(), std::min(size, text.size()));
}

// The integer that text begins with (after blanks, with an optional sign), 0 for none.
uint32_t leadingInteger(const std::string &text) { return uint32_t(strtoll(text.c_str(), nullptr, 10)); }

// The description as plain text: "" when it cannot be stripped.
std::string plainDescription(const std::string &description) {
  const ZemText plain = ZemText_removeHtml(description.c_str());
  if (!plain) return "";
  // Copied into a string of its own before the release below, after which plain must not be read.
  const std::string text = plain;
  ZemRetain(plain);
  ZemRelease(plain);
  return text;
}

}  // namespace

ZemMacFFGLPlugin::ZemMacFFGLPlugin(std::vector<ZemMacFFGLParam> &params, std::vector<std::string> &imagePorts,
                                   Environment environment)
    : params(params), imagePorts(imagePorts), environment(std::move(environment)) {}

ZemFfglWord ZemMacFFGLPlugin::call(uint32_t code, ZemFfglWord input, void *instance,
                                   const std::optional<ZemBundle> &bundle) {
  // No exception may cross into the host, which calls through a plain function interface, so each
  // one ends here as a log line and the failure word.
  try {
    return dispatch(code, input, instance, bundle);
  } catch (const std::exception &failure) {
    ZEM_LOG("Error: %s", failure.what());
  } catch (...) {
    ZEM_LOG("Error: FreeFrame function call %u failed", code);
  }
  return kFailure;
}

ZemFfglWord ZemMacFFGLPlugin::dispatch(uint32_t code, ZemFfglWord input, void *instanceHandle,
                                       const std::optional<ZemBundle> &bundle) {
  // Until isLive has confirmed the handle, only its address may be used: the cast reads nothing
  // from the memory behind it.
  auto *instance = static_cast<ZemMacFFGLInstance *>(instanceHandle);
  switch (code) {
    case FF_SETPARAMETER:
    case FF_PROCESSOPENGL:
    case FF_DEINSTANTIATEGL:
    case FF_SETTIME:
    case FF_RESIZE:
      // A null handle passes this check and is refused by the code's own handling below, without a
      // log line.
      if (instance && !isLive(instance)) {
        ZEM_LOG("Error: FreeFrame function call %u for an instance that does not exist (%p)", code, instanceHandle);
        return kFailure;
      }
      break;
    default: break;
  }
  switch (code) {
    case FF_GETINFO: return bundle ? info(*bundle) : kFailure;
    case FF_INITIALISE:
      if (!bundle) {
        ZEM_LOG("Error: Couldn't get the plugin bundle instance.");
        return kFailure;
      }
      initialise(*bundle);
      // The outcome of the one-time initialisation is remembered, so a repeated FF_INITIALISE
      // after a failure fails again without another attempt.
      return initFailed ? kFailure : kSuccess;
    case FF_DEINITIALISE: return kSuccess;
    case FF_PROCESSFRAME:
    case FF_GETPARAMETERDISPLAY:
    case FF_INSTANTIATE:
    case FF_DEINSTANTIATE:
    case FF_PROCESSFRAMECOPY:
    case FF_CONNECT:
    case FF_DISCONNECT: return kFailure;
    // This does not start the initialisation: ports of the composition are counted only once
    // FF_INITIALISE or an input-frame query has run it.
    case FF_GETNUMPARAMETERS: return ZemFfgl_word(uint32_t(params.size()));
    case FF_GETPARAMETERNAME: {
      const ZemMacFFGLParam *entry = param(input.value);
      // The pointer leads into the table's own string, so it stays good only while the table is
      // left unchanged, as it is after the initialisation.
      return entry ? ZemFfgl_pointerWord(entry->name.c_str()) : kFailure;
    }
    case FF_GETPARAMETERDEFAULT: {
      const ZemMacFFGLParam *entry = param(input.value);
      if (!entry) return kFailure;
      if (entry->ffglType == kZemFfglTypeText)
        return ZemFfgl_pointerWord(entry->defaultText ? entry->defaultText->c_str() : "");
      uint32_t bits;
      // The default's bytes travel unchanged in the word rather than being converted to an
      // integer: a float of 0.5 arrives as 0x3F000000, where a cast would give 0.
      memcpy(&bits, &entry->defaultValue, sizeof bits);
      return ZemFfgl_word(bits);
    }
    case FF_SETPARAMETER: {
      const auto *set = static_cast<const ZemFfglSetParameter *>(input.pointer);
      const ZemMacFFGLParam *entry = set ? param(set->index) : nullptr;
      if (!instance || !entry) return kFailure;
      return ZemMacFFGLInstance_setParameter(instance, *entry, set->value) ? kSuccess : kFailure;
    }
    case FF_GETPLUGINCAPS: return capability(input.value, bundle);
    case FF_GETEXTENDEDINFO: return bundle ? extendedInfo(*bundle) : kFailure;
    case FF_GETPARAMETERTYPE: {
      const ZemMacFFGLParam *entry = param(input.value);
      return entry ? ZemFfgl_word(ZemMacFFGLParam_reportedType(*entry)) : kFailure;
    }
    case FF_PROCESSOPENGL: return processOpenGl(instance, static_cast<const ZemFfglProcessOpenGl *>(input.pointer));
    case FF_INSTANTIATEGL:
      return bundle ? instantiate(static_cast<const ZemFfglViewport *>(input.pointer), *bundle) : kFailure;
    case FF_DEINSTANTIATEGL:
      // Taken out of the live ones first, so that it is not ended twice when two host threads ask at once.
      if (!instance || !endLife(instance)) return kFailure;
      // instancesLock is already released here, so a slow teardown does not hold up lookups of
      // other instances.
      ZemMacFFGLInstance_destroy(instance);
      return kSuccess;
    case FF_SETTIME: {
      const auto *seconds = static_cast<const double *>(input.pointer);
      if (!instance || !seconds) return kFailure;
      ZemMacFFGLInstance_setTime(instance, *seconds);
      return kSuccess;
    }
    case FF_RESIZE: {
      const auto *viewport = static_cast<const ZemFfglViewport *>(input.pointer);
      if (!instance || !viewport) return kFailure;
      // Without a bundle the resize still goes ahead, with plug-in type 0.
      const int64_t pluginType = bundle ? ZemBundleInfo(*bundle).integer("FFGLPluginType") : 0;
      ZemMacFFGLInstance_resize(instance, *viewport, pluginType);
      return kSuccess;
    }
    case FF_GETUNIQUEIDTEXT: return bundle ? uniqueIdText(*bundle) : kFailure;
    default:
      ZEM_LOG("Warning: Unknown FreeFrame function call %u  input=%p  instance=%p", code, input.pointer,
              instanceHandle);
      return kFailure;
  }
}

ZemFfglWord ZemMacFFGLPlugin::capability(uint32_t which, const std::optional<ZemBundle> &bundle) {
  switch (which) {
    case kZemFfglCapProcessOpenGl:
    case kZemFfglCapSetTime: return ZemFfgl_word(1);
    case kZemFfglCapMinInputFrames:
    case kZemFfglCapMaxInputFrames:
      // The count comes from the composition's ports, so a host that asks before FF_INITIALISE
      // sets off the initialisation here. Minimum and maximum get the same answer, one frame per
      // image port.
      if (bundle) initialise(*bundle);
      return ZemFfgl_word(uint32_t(imagePorts.size()));
    default: return ZemFfgl_word(0);
  }
}

ZemFfglWord ZemMacFFGLPlugin::info(const ZemBundle &bundle) {
  const ZemBundleInfo keys(bundle);
  ZemFfglInfo record = {};
  record.apiMajorVersion = kZemFfglApiMajorVersion;
  record.apiMinorVersion = kZemFfglApiMinorVersion;
  copyField(record.uniqueId, keys.text("FFGLPluginUniqueID"));
  copyField(record.name, keys.text("CFBundleName"));
  record.pluginType = uint32_t(keys.integer("FFGLPluginType"));
  std::lock_guard<std::mutex> guard(recordsLock);
  // Each call appends a new record instead of rewriting an old one, and growing a deque at its end
  // moves no element, so pointers given out earlier keep both their address and their contents.
  return ZemFfgl_pointerWord(&infoRecords.emplace_back(record));
}

ZemFfglWord ZemMacFFGLPlugin::extendedInfo(const ZemBundle &bundle) {
  const ZemBundleInfo keys(bundle);
  const std::string version = keys.text("CFBundleShortVersionString");
  const size_t dot = version.find('.');
  ZemFfglExtendedInfo record = {};
  // "1.2.3" gives major 1 and minor 2, as the number read from "2.3" stops at the second dot. "4"
  // has no dot: the whole text is the major version and the minor one is 0.
  record.pluginMajorVersion = leadingInteger(version.substr(0, dot));
  record.pluginMinorVersion = dot == std::string::npos ? 0 : leadingInteger(version.substr(dot + 1));
  const std::string description = plainDescription(keys.text("description"));
  const std::string about = keys.text("NSHumanReadableCopyright");
  // Taken only after the keys are read and the HTML is stripped, so the lock covers nothing but
  // the appends.
  std::lock_guard<std::mutex> guard(recordsLock);
  // The record points into strings that texts owns. A short string may keep its characters inside
  // the string object itself, so these pointers rely on the deque not moving its elements.
  record.description = texts.emplace_back(description).c_str();
  record.about = texts.emplace_back(about).c_str();
  return ZemFfgl_pointerWord(&extendedRecords.emplace_back(record));
}

ZemFfglWord ZemMacFFGLPlugin::uniqueIdText(const ZemBundle &bundle) {
  const std::string uniqueId = ZemBundleInfo(bundle).text("FFGLPluginUniqueID");
  std::lock_guard<std::mutex> guard(recordsLock);
  return ZemFfgl_pointerWord(texts.emplace_back(uniqueId).c_str());
}

ZemFfglWord ZemMacFFGLPlugin::instantiate(const ZemFfglViewport *viewport, const ZemBundle &bundle) {
  if (!viewport) return kFailure;
  shareHostContext();
  ZemMacFFGLInstance *instance = ZemMacFFGLInstance_make(environment.makeRunner, compositionExecutable(bundle),
                                                         *viewport, ZemBundleInfo(bundle).integer("FFGLPluginType"));
  if (!instance) return kFailure;
  std::lock_guard<std::mutex> guard(instancesLock);
  // Entered before the handle is returned, so the host's first call with it already passes isLive.
  // A failed make never gets here, which keeps null out of the set.
  liveInstances.insert(instance);
  return ZemFfgl_pointerWord(instance);
}

bool ZemMacFFGLPlugin::isLive(void *handle) {
  std::lock_guard<std::mutex> guard(instancesLock);
  return liveInstances.count(handle) != 0;
}

// Lookup and removal happen under one lock, so of two simultaneous calls for the same handle
// exactly one gets true and goes on to destroy it.
bool ZemMacFFGLPlugin::endLife(void *handle) {
  std::lock_guard<std::mutex> guard(instancesLock);
  return liveInstances.erase(handle) != 0;
}

ZemFfglWord ZemMacFFGLPlugin::processOpenGl(void *instance, const ZemFfglProcessOpenGl *frame) {
  if (!instance || !frame) return kFailure;
  // The order of imagePorts matters: the frame's input texture i becomes the value of
  // imagePorts[i].
  return ZemMacFFGLInstance_processOpenGl(static_cast<ZemMacFFGLInstance *>(instance), *frame, imagePorts,
                                          flipVertical)
             ? kSuccess
             : kFailure;
}

const ZemMacFFGLParam *ZemMacFFGLPlugin::param(uint32_t index) const {
  return index < params.size() ? &params[index] : nullptr;
}

void ZemMacFFGLPlugin::initialise(const ZemBundle &bundle) {
  // buildTables catches standard exceptions itself, so a composition that fails to start still
  // uses up the once-guard. An exception that does leave this block leaves the guard unused, and
  // the next caller runs it again.
  std::call_once(initialised, [&] {
    buildTables(bundle);
    const std::string host = environment.hostExecutablePath();
    // The match is on part of the path, so it holds wherever the application is installed; an
    // empty path matches nothing.
    for (const char *flipping : kFlippingHosts)
      if (host.find(flipping) != std::string::npos) flipVertical = true;
  });
}

void ZemMacFFGLPlugin::buildTables(const ZemBundle &bundle) {
  // Declared outside the try block so that the handler can still stop a runner that failed after
  // it was made.
  std::unique_ptr<ZemMacFFGLRunner> runner;
  try {
    runner = environment.makeRunner(compositionExecutable(bundle));
    runner->start();
    const std::vector<ZemRunner::Port *> ports = runner->getPublishedInputPorts();
    // The ports are pointers obtained from the runner, so the tables are filled from them before
    // it is stopped.
    ZemMacFFGLParams_addPorts(ports, ZemBundleInfo(bundle).integer("FFGLPluginType"), params, imagePorts);
    runner->stop();
  } catch (const std::exception &failure) {
    ZEM_LOG("Error: %s", failure.what());
    initFailed = true;
    // Null here means that makeRunner itself threw and there is nothing to stop.
    if (runner) runner->stop();
  }
}

// The host's context becomes the root of the plug-in's shared GL context, so
// that the two share their objects. Once, by the first instantiation that
// finds a context current.
void ZemMacFFGLPlugin::shareHostContext() {
  // Held over both the check and the setting, so two simultaneous instantiations cannot each set
  // the root context.
  std::lock_guard<std::mutex> guard(hostContextLock);
  if (hostContextShared) return;
  const CGLContextObj host = CGLGetCurrentContext();
  // The flag stays false without a current context, which leaves the sharing to a later
  // instantiation.
  if (!host) return;
  ZemGlContext_setGlobalRootContext(host);
  hostContextShared = true;
}
