/*
 * Carries the plug-in's runner interface over to a ZemRunner, one call for one call, so what the
 * runner returns or throws reaches the caller unchanged. The factory function at the end hands out
 * the adapter as the interface type, not yet started; start must come before ports are listed, set
 * or fired.
 */
#include "plugin/ZemMacFFGLRunner.h"

namespace {

class ProcessRunner : public ZemMacFFGLRunner {
 public:
  explicit ProcessRunner(const std::string &executable)
      : runner(ZemRunner::newSeparateProcessRunnerFromExecutable(executable, ".", false, false)) {}

  void start() override { runner->start(); }
  void stop() override { runner->stop(); }

  std::vector<Port *> getPublishedInputPorts() const override { return runner->getPublishedInputPorts(); }
  Port *getPublishedInputPortWithName(const std::string &name) const override {
    return runner->getPublishedInputPortWithName(name);
  }
  Port *getPublishedOutputPortWithName(const std::string &name) const override {
    return runner->getPublishedOutputPortWithName(name);
  }

  void setPublishedInputPortValuesAndFirePublishedInputPortEvent(
      const std::map<Port *, json_object *> &values, Port *port,
      const std::function<void()> &whileCarriedOut) override {
    runner->setPublishedInputPortValuesAndFirePublishedInputPortEvent(values, port, whileCarriedOut);
  }
  void waitForAnyPublishedOutputPortEvent() override { runner->waitForAnyPublishedOutputPortEvent(); }
  json_object *getPublishedOutputPortValue(Port *port) override { return runner->getPublishedOutputPortValue(port); }

 private:
  // Const, so the adapter keeps one runner for its whole life and the Port handles it passes out
  // stay valid until it is destroyed.
  const std::unique_ptr<ZemRunner> runner;
};

}  // namespace

std::unique_ptr<ZemMacFFGLRunner> ZemMacFFGLRunner_makeProcessRunner(const std::string &executable) {
  return std::make_unique<ProcessRunner>(executable);
}
