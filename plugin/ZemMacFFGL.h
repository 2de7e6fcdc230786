#pragma once

// The plug-in as a whole: its process-wide state (the parameter table, the
// image ports, the initialisation's outcome, the host's orientation) and the
// handling of every function code of plugMain. The exported plugMain
// (ZemMacFFGLMain.cc) hands each call to one object of this class, made with
// the process's runners and host; tests make their own with stand-ins.
//
// Thread-safety: call may come from any host thread. The one-time
// initialisation runs at most once, a second caller waiting for the first;
// afterwards the tables are only read. Instance codes take the instance's
// lock.

#include <stdint.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/ZemFfgl.h"
#include "platform/bundle/ZemBundle.h"
#include "plugin/ZemMacFFGLParam.h"
#include "plugin/ZemMacFFGLRunner.h"

class ZemMacFFGLPlugin {
 public:
  struct Environment {
    ZemMacFFGLRunnerFactory makeRunner;
    // The path of the host's executable, "" when it cannot be told.
    std::function<std::string()> hostExecutablePath;
  };

  // params and imagePorts are the tables this object fills once and reads
  // (the exported ones, for plugMain); they must outlive it.
  ZemMacFFGLPlugin(std::vector<ZemMacFFGLParam> &params, std::vector<std::string> &imagePorts,
                   Environment environment);
  ZemMacFFGLPlugin(const ZemMacFFGLPlugin &) = delete;
  ZemMacFFGLPlugin &operator=(const ZemMacFFGLPlugin &) = delete;

  // One plugMain call. bundle: the plug-in's own bundle, looked up for this
  // call; none when the plug-in lies in no bundle. Never throws.
  ZemFfglWord call(uint32_t code, ZemFfglWord input, void *instance, const std::optional<ZemBundle> &bundle);

  bool hasInitFailed() const { return initFailed; }
  bool isFlippingVertically() const { return flipVertical; }

 private:
  ZemFfglWord dispatch(uint32_t code, ZemFfglWord input, void *instance, const std::optional<ZemBundle> &bundle);
  ZemFfglWord capability(uint32_t which, const std::optional<ZemBundle> &bundle);
  ZemFfglWord info(const ZemBundle &bundle);
  ZemFfglWord extendedInfo(const ZemBundle &bundle);
  ZemFfglWord uniqueIdText(const ZemBundle &bundle);
  ZemFfglWord instantiate(const ZemFfglViewport *viewport, const ZemBundle &bundle);
  ZemFfglWord processOpenGl(void *instance, const ZemFfglProcessOpenGl *frame);
  // The entry at index, or null when index is out of range.
  const ZemMacFFGLParam *param(uint32_t index) const;

  // The one-time initialisation, under its once-guard.
  void initialise(const ZemBundle &bundle);
  void buildTables(const ZemBundle &bundle);
  void shareHostContext();

  std::vector<ZemMacFFGLParam> &params;
  std::vector<std::string> &imagePorts;
  const Environment environment;

  std::once_flag initialised;
  std::atomic<bool> initFailed{false};    // set once, under initialised
  std::atomic<bool> flipVertical{false};  // set once, under initialised

  // Whether handle is an instance that code 18 made and code 19 has not
  // ended: a host's stale or made-up handle fails rather than reach freed
  // memory.
  bool isLive(void *handle);
  // Takes handle out of the live instances: false when it was not one.
  bool endLife(void *handle);

  std::mutex instancesLock;
  std::set<void *> liveInstances;  // guarded by instancesLock

  std::mutex hostContextLock;
  bool hostContextShared = false;  // guarded by hostContextLock

  // The records handed to the host (codes 0, 13, 33), which hosts never
  // free: kept, at stable addresses, for the life of the plug-in.
  std::mutex recordsLock;
  std::deque<ZemFfglInfo> infoRecords;              // guarded by recordsLock
  std::deque<ZemFfglExtendedInfo> extendedRecords;  // guarded by recordsLock
  std::deque<std::string> texts;                    // guarded by recordsLock
};
