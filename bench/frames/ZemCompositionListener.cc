/*
 * Attaches a second listener to a composition process that is already running as a child of this
 * one. It finds the child through /proc, reads the two endpoints from its command line, and opens
 * telemetry before control so that a receiver exists when the subscription takes effect. A pidfd
 * of the child goes to both connections. Setup failures and destruction share end(), which takes
 * everything down in reverse dependency order.
 */
#include "bench/frames/ZemCompositionListener.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <zmq.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/ZemLinkCodes.h"
#include "platform/runner/ZemRunnerControl.h"
#include "platform/runner/ZemRunnerWait.h"

namespace {

namespace fs = std::filesystem;

// Bounds one request. Construction makes one and end() at most one, so each can wait about this
// long for a silent process.
constexpr std::chrono::seconds kReplyLimit{30};

bool isRunningChild(const fs::path &process) {
  std::ifstream stat(process / "stat");
  std::string line;
  std::getline(stat, line);
  // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
  const size_t close = line.rfind(')');
  // A process that vanished after the directory was listed leaves line empty and is passed over
  // here.
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  // A child that has ended but has not been waited for still has its /proc entry, with state Z.
  return parent == getpid() && state != 'Z';
}

// The running children of this process started from executable.
std::vector<pid_t> childrenRunning(const fs::path &executable) {
  std::vector<pid_t> children;
  for (const fs::directory_entry &entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || !isRunningChild(entry.path())) continue;
    // With an error code, an unreadable link yields an empty path, which matches nothing, instead
    // of an exception that would end the search.
    std::error_code ignored;
    if (fs::read_symlink(entry.path() / "exe", ignored) == executable) children.push_back(pid_t(std::stoi(name)));
  }
  return children;
}

// The value of the process's command-line option "--name=value".
std::string optionOf(pid_t process, const std::string &name) {
  std::ifstream file("/proc/" + std::to_string(process) + "/cmdline");
  const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string prefix = "--" + name + "=";
  // Arguments are separated by NULs, so matching only at these positions ignores the prefix inside
  // another argument. In "a", NUL, "--x=1", NUL the starts are 0 and 2, and c_str() cuts the value
  // to "1".
  for (size_t at = 0; at < line.size(); at = line.find('\0', at) + 1) {
    if (line.compare(at, prefix.size(), prefix) == 0) return line.substr(at + prefix.size()).c_str();
    // Without this exit, npos + 1 would wrap to 0 and the scan would start over for ever.
    if (line.find('\0', at) == std::string::npos) break;
  }
  throw std::runtime_error("composition process " + std::to_string(process) + " has no option --" + name);
}

}  // namespace

ZemCompositionListener::ZemCompositionListener(const std::string &composition, ZemRunnerTelemetry::Observer observer) {
  // The exe link holds a resolved absolute path, so the given path must be made canonical before
  // comparing; a path that does not exist throws.
  const std::vector<pid_t> children = childrenRunning(fs::canonical(composition));
  if (children.size() != 1)
    throw std::runtime_error("expected one composition process, found " + std::to_string(children.size()));
  const pid_t process = children.front();
  exitDescriptor = int(syscall(SYS_pidfd_open, process, 0));
  context = zmq_ctx_new();
  if (exitDescriptor < 0 || !context) {
    // The destructor does not run for an object whose constructor throws, so what was opened is
    // released here and in the handler below.
    end();
    throw std::runtime_error("cannot watch composition process " + std::to_string(process));
  }
  try {
    telemetry = std::make_unique<ZemRunnerTelemetry>(context, optionOf(process, "zem-telemetry"), exitDescriptor,
                                                     std::move(observer));
    control = std::make_unique<ZemRunnerControl>(context, optionOf(process, "zem-control"), exitDescriptor);
    request(ZemControlRequestSubscribeToEventTelemetry);
    // Set only after the reply, so that end() does not send an unsubscription for a request that
    // failed.
    subscribed = true;
  } catch (...) {
    end();
    throw;
  }
}

ZemCompositionListener::~ZemCompositionListener() { end(); }

void ZemCompositionListener::end() {
  try {
    if (subscribed) request(ZemControlRequestUnsubscribeFromEventTelemetry);
  } catch (const std::exception &) {
    // The process may have ended: nothing to unsubscribe from.
  }
  subscribed = false;
  // zmq_ctx_term waits until the context's sockets are closed, so both connections go first. The
  // pidfd they were given is closed last.
  control.reset();
  telemetry.reset();
  if (context) zmq_ctx_term(context);
  context = nullptr;
  if (exitDescriptor >= 0) close(exitDescriptor);
  exitDescriptor = -1;
}

void ZemCompositionListener::request(int32_t code) {
  ZemRunnerMessage reply;
  const ZemRunnerWaitResult result = control->request(
      {code, {ZemRunnerFrame_text("")}}, kReplyLimit, reply);
  if (result != ZemRunnerWaitResult::ready)
    throw std::runtime_error("the composition process did not answer request " + std::to_string(code));
}
