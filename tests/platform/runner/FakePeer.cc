// A stand-in for the composition executable, for the runner library's tests:
// it binds the endpoints it is given, publishes a heartbeat every millisecond,
// answers the requests the runner makes with a fixed pair of port lists, and
// ends when it is stopped or reads the end of its runner pipe.
//
// The environment variable ZEM_FAKE_PEER picks a misbehaviour:
//   exit-at-once   exits with status 3 before binding anything
//   mute           binds, sends heartbeats, never answers
//   ignore-stop    answers the stop request but keeps running
//   deaf-to-stop   neither answers the stop request nor ends
//   deaf-to-fire   answers until a fire request, and then nothing more
//   die-on-fire    exits with status 4 on a fire request, unanswered (the
//                  replies it sent before go out first)
//   late-to-fire   answers a fire request 600 ms late, and exits with status 4
//                  on the request after it, unanswered
// Request 17 for the names "cwd", "fds", "args" and "requests" answers the
// peer's current folder, the descriptors it was started with, its arguments
// and the codes of the requests it has carried out, in order (each
// space-separated).

#include <dirent.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zmq.h>

#include <map>
#include <string>

#include "base/ZemLinkCodes.h"
#include "platform/runner/ZemRunnerMessage.h"

namespace {

std::string option(int argc, char **argv, const std::string &name) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  return "";
}

std::string openDescriptors() {
  std::string list;
  DIR *folder = opendir("/proc/self/fd");
  for (dirent *entry; (entry = readdir(folder));) {
    if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(folder)) continue;
    list += (list.empty() ? "" : " ") + std::string(entry->d_name);
  }
  closedir(folder);
  return list;
}

struct Peer {
  void *control;
  void *telemetry;
  std::string mode;
  std::string arguments;
  std::string startDescriptors;
  std::map<std::string, std::string> values;
  std::string carriedOut;
  int exitStatus = 0;

  void publish(const ZemRunnerMessage &message) { ZemRunnerMessage_send("FakeTelemetry", telemetry, message); }

  void heartbeat() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const uint64_t times[2] = {static_cast<uint64_t>(usage.ru_utime.tv_sec * 1000000 + usage.ru_utime.tv_usec),
                               static_cast<uint64_t>(usage.ru_stime.tv_sec * 1000000 + usage.ru_stime.tv_usec)};
    publish({ZemTelemetryStats,
             {std::string(reinterpret_cast<const char *>(&times[0]), 8),
              std::string(reinterpret_cast<const char *>(&times[1]), 8)}});
  }

  std::string lookUp(const std::string &name) {
    if (name == "cwd") {
      char folder[4096];
      return getcwd(folder, sizeof folder) ? folder : "";
    }
    if (name == "fds") return startDescriptors;
    if (name == "args") return arguments;
    if (name == "requests") return carriedOut;
    auto found = values.find(name);
    return found == values.end() ? "" : found->second;
  }

  // The request that a deaf peer leaves unanswered, falling mute from then on.
  bool isDeafTo(int32_t code) const {
    return (mode == "deaf-to-stop" && code == ZemControlRequestStopComposition) ||
           (mode == "deaf-to-fire" && code == ZemControlRequestFirePublishedInputPortEvent);
  }

  // Answers one request; false when the peer is to end.
  bool answer(const ZemRunnerMessage &request) {
    if (mode == "dead-after-late-reply") _exit(4);
    if (isDeafTo(request.code)) {
      mode = "mute";
      return true;
    }
    ZemRunnerMessage reply{request.code, {}};
    carriedOut += (carriedOut.empty() ? "" : " ") + std::to_string(request.code);
    const auto text = [&](size_t i) { return ZemRunnerFrame_readText(request.frames.at(i)).value_or(""); };
    const auto texts = [&](std::initializer_list<const char *> list) {
      for (const char *item : list) reply.frames.push_back(ZemRunnerFrame_text(item));
    };
    switch (request.code) {
      case ZemControlRequestGetPublishedInputPortNames:
        texts({"image", "BlurRadius"});
        break;
      case ZemControlRequestGetPublishedInputPortTypes:
        texts({"ZemImage", "ZemReal"});
        break;
      case ZemControlRequestGetPublishedInputPortDetails:
        texts({"{}", "{\"default\":5,\"suggestedMin\":0,\"suggestedMax\":50}"});
        break;
      case ZemControlRequestGetPublishedOutputPortNames:
        texts({"outputImage"});
        break;
      case ZemControlRequestGetPublishedOutputPortTypes:
        texts({"ZemImage"});
        break;
      case ZemControlRequestGetPublishedOutputPortDetails:
        texts({"not JSON"});
        break;
      case ZemControlRequestSetPublishedInputPortValues:
        for (size_t i = 0; i + 1 < request.frames.size(); i += 2) values[text(i)] = text(i + 1);
        break;
      case ZemControlRequestGetPublishedInputPortValue: {
        const std::string value = lookUp(text(1));
        reply.frames.push_back(value.empty() ? ZemRunnerFrame_absentText() : ZemRunnerFrame_text(value));
        break;
      }
      case ZemControlRequestGetPublishedOutputPortValue:
        // The output is the input image, when it was asked for in its interprocess form.
        reply.frames.push_back(ZemRunnerFrame_readBool(request.frames.at(0)) && values.count("image")
                                   ? ZemRunnerFrame_text(values["image"])
                                   : ZemRunnerFrame_absentText());
        break;
      case ZemControlRequestFirePublishedInputPortEvent:
        if (mode == "die-on-fire") {
          exitStatus = 4;
          return false;
        }
        if (mode == "late-to-fire") {
          usleep(600000);
          mode = "dead-after-late-reply";
        }
        break;
    }
    ZemRunnerMessage_send("FakeControl", control, reply);
    if (request.code == ZemControlRequestFirePublishedInputPortEvent)
      publish({ZemTelemetryPublishedOutputPortsUpdated,
               {ZemRunnerFrame_text("outputImage"), ZemRunnerFrame_bool(true), ZemRunnerFrame_text("an image")}});
    return request.code != ZemControlRequestStopComposition || mode == "ignore-stop";
  }
};

}  // namespace

int main(int argc, char **argv) {
  const char *mode = getenv("ZEM_FAKE_PEER");
  Peer peer{nullptr, nullptr, mode ? mode : "", "", openDescriptors(), {}, "", 0};
  if (peer.mode == "exit-at-once") return 3;
  for (int i = 0; i < argc; ++i) peer.arguments += (i ? " " : "") + std::string(argv[i]);

  void *context = zmq_ctx_new();
  peer.control = zmq_socket(context, ZMQ_REP);
  peer.telemetry = zmq_socket(context, ZMQ_PUB);
  const int controlLinger = 1000, telemetryLinger = 0;
  zmq_setsockopt(peer.control, ZMQ_LINGER, &controlLinger, sizeof controlLinger);
  zmq_setsockopt(peer.telemetry, ZMQ_LINGER, &telemetryLinger, sizeof telemetryLinger);
  if (zmq_bind(peer.control, option(argc, argv, "zem-control").c_str()) != 0 ||
      zmq_bind(peer.telemetry, option(argc, argv, "zem-telemetry").c_str()) != 0)
    return 2;

  const int pipe = atoi(option(argc, argv, "zem-runner-pipe").c_str());
  zmq_pollitem_t items[] = {{peer.control, 0, ZMQ_POLLIN, 0}, {nullptr, pipe, ZMQ_POLLIN, 0}};
  for (bool running = true; running;) {
    peer.heartbeat();
    // The mute peer leaves requests where they are.
    zmq_poll(peer.mode == "mute" ? items + 1 : items, peer.mode == "mute" ? 1 : 2, 1);
    if (peer.mode != "mute" && (items[0].revents & ZMQ_POLLIN)) {
      if (std::optional<ZemRunnerMessage> request = ZemRunnerMessage_receive(peer.control))
        running = peer.answer(*request);
    }
    char byte;
    if (items[1].revents && read(pipe, &byte, 1) <= 0) running = false;
  }
  zmq_close(peer.control);
  zmq_close(peer.telemetry);
  zmq_ctx_term(context);
  return peer.exitStatus;
}
