#pragma once

// A stand-in for the plug-in's runners: a composition whose published ports
// the test lists, which records what the plug-in asks of it and answers as
// the test says, without any process.

#include <json-c/json.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/ZemMacFFGLRunner.h"

struct FakePortSpec {
  std::string name;
  std::string type;
  std::string details = "{}";  // JSON
};

// What every runner of one fake composition shares with the test.
struct FakeComposition {
  std::vector<FakePortSpec> inputs = {{"image", "ZemImage"}, {"time", "ZemReal"}};
  std::vector<FakePortSpec> outputs = {{"outputImage", "ZemImage"}};

  // A step that throws std::runtime_error("<step> failed"): "start", "set",
  // "fire", "wait" or "get"; "" for none.
  std::string failing;
  // Runs inside setPublishedInputPortValues with the values (a receiver reads
  // its images there).
  std::function<void(const std::map<std::string, json_object *> &values)> receive;
  // The value of "outputImage", handed to the plug-in; null gives none.
  std::function<json_object *()> output;

  // Guarded by lock, as are the counts.
  mutable std::mutex lock;
  std::vector<std::string> executables;  // one per runner made
  int started = 0, stopped = 0, destroyed = 0;
  std::vector<std::map<std::string, std::string>> sent;  // per set: port name -> JSON text
  std::vector<std::string> fired;

  int live() const {
    std::lock_guard<std::mutex> guard(lock);
    return int(executables.size()) - destroyed;
  }
  std::vector<std::map<std::string, std::string>> sentValues() const {
    std::lock_guard<std::mutex> guard(lock);
    return sent;
  }
};

class FakeRunner : public ZemMacFFGLRunner {
 public:
  explicit FakeRunner(std::shared_ptr<FakeComposition> composition) : composition(std::move(composition)) {}
  ~FakeRunner() override {
    std::lock_guard<std::mutex> guard(composition->lock);
    ++composition->destroyed;
  }

  void start() override {
    fail("start");
    inputs = makePorts(composition->inputs);
    outputs = makePorts(composition->outputs);
    std::lock_guard<std::mutex> guard(composition->lock);
    ++composition->started;
  }
  void stop() override {
    std::lock_guard<std::mutex> guard(composition->lock);
    ++composition->stopped;
  }

  std::vector<Port *> getPublishedInputPorts() const override {
    std::vector<Port *> ports;
    for (const auto &port : inputs) ports.push_back(port.get());
    return ports;
  }
  Port *getPublishedInputPortWithName(const std::string &name) const override { return find(inputs, name); }
  Port *getPublishedOutputPortWithName(const std::string &name) const override { return find(outputs, name); }

  // As the composition would, carries the requests out once whileCarriedOut
  // has filled what the values promise.
  void setPublishedInputPortValuesAndFirePublishedInputPortEvent(
      const std::map<Port *, json_object *> &values, Port *port,
      const std::function<void()> &whileCarriedOut) override {
    fail("set");
    if (whileCarriedOut) whileCarriedOut();
    setPublishedInputPortValues(values);
    firePublishedInputPortEvent(port);
  }
  void waitForAnyPublishedOutputPortEvent() override { fail("wait"); }
  json_object *getPublishedOutputPortValue(Port *) override {
    fail("get");
    return composition->output ? composition->output() : nullptr;
  }

 private:
  void setPublishedInputPortValues(const std::map<Port *, json_object *> &values) {
    std::map<std::string, json_object *> named;
    std::map<std::string, std::string> texts;
    for (const auto &[port, value] : values) {
      named[port->getName()] = value;
      texts[port->getName()] = json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN);
    }
    if (composition->receive) composition->receive(named);
    std::lock_guard<std::mutex> guard(composition->lock);
    composition->sent.push_back(texts);
  }
  void firePublishedInputPortEvent(Port *port) {
    fail("fire");
    std::lock_guard<std::mutex> guard(composition->lock);
    composition->fired.push_back(port->getName());
  }
  void fail(const std::string &step) const {
    if (composition->failing == step) throw std::runtime_error(step + " failed");
  }
  static std::vector<std::unique_ptr<Port>> makePorts(const std::vector<FakePortSpec> &specs) {
    std::vector<std::unique_ptr<Port>> ports;
    for (const FakePortSpec &spec : specs) {
      json_object *details = json_tokener_parse(spec.details.c_str());
      ports.push_back(std::make_unique<Port>(spec.name, spec.type, details ? details : json_object_new_object()));
    }
    return ports;
  }
  static Port *find(const std::vector<std::unique_ptr<Port>> &ports, const std::string &name) {
    for (const auto &port : ports)
      if (port->getName() == name) return port.get();
    return nullptr;
  }

  const std::shared_ptr<FakeComposition> composition;
  std::vector<std::unique_ptr<Port>> inputs;
  std::vector<std::unique_ptr<Port>> outputs;
};

// Runners of composition, each recording the executable it was made for.
inline ZemMacFFGLRunnerFactory FakeRunner_factory(std::shared_ptr<FakeComposition> composition) {
  return [composition](const std::string &executable) {
    {
      std::lock_guard<std::mutex> guard(composition->lock);
      composition->executables.push_back(executable);
    }
    return std::make_unique<FakeRunner>(composition);
  };
}
