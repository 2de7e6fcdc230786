#include "runtime/ZemRuntimeCommunicator.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "base/ZemLinkCodes.h"
#include "base/ZemTelemetry.h"
#include "platform/app/ZemLog.h"
#include "runtime/ZemCompositionSymbols.h"
#include "runtime/ZemQueueLabel.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "runtime/ZemRuntimeState.h"

namespace {

const char *const selfEndpoint = "inproc://zem-runtime-self";

// The reply socket lingers so that ending the context does not drop the last
// reply; the others drop what they hold.
const int controlLingerMilliseconds = 1000;
const int noLinger = 0;

// Time the I/O thread gets to write the stop reply out before the process
// kills itself.
const useconds_t stopReplyFlushMicroseconds = 100000;

const uint64_t listenerIntervalNanoseconds = NSEC_PER_MSEC;

void *makeSocket(void *context, int type, int linger) {
  void *socket = zmq_socket(context, type);
  if (socket) zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
  return socket;
}

void closeSocket(void *&socket) {
  if (!socket) return;
  zmq_close(socket);
  socket = nullptr;
}

// True for the kinds of address that only this machine can reach: "ipc://"
// (guarded by the file system), "inproc://" (this process) and "tcp://" on the
// loopback interface. Any other kind (multicast, TIPC, other interfaces) could
// let someone elsewhere stop the composition or set its values.
bool isLocalAddress(const char *address) {
  const std::string text = address;
  const auto hasScheme = [&text](const std::string &scheme) { return text.compare(0, scheme.size(), scheme) == 0; };
  if (hasScheme("ipc://") || hasScheme("inproc://")) return true;
  const std::string tcp = "tcp://";
  if (!hasScheme(tcp)) return false;
  const std::string hostAndPort = text.substr(tcp.size());
  std::string host = hostAndPort.substr(0, hostAndPort.rfind(':'));
  if (host == "localhost" || host == "lo") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr ipv4;
  if (inet_pton(AF_INET, host.c_str(), &ipv4) == 1) return (ntohl(ipv4.s_addr) >> 24) == 127;
  in6_addr ipv6;
  return inet_pton(AF_INET6, host.c_str(), &ipv6) == 1 && IN6_IS_ADDR_LOOPBACK(&ipv6);
}

// Binds socket to address; on failure appends "<prefix><reason>\n" to errors.
void bindOrExplain(void *socket, const char *address, const char *prefix, std::string &errors) {
  if (!isLocalAddress(address)) {
    errors += std::string(prefix) + "its address " + address +
              " is refused: only ipc://, inproc:// and tcp:// on the loopback interface are accepted\n";
    return;
  }
  if (zmq_bind(socket, address) != 0) errors += std::string(prefix) + zmq_strerror(zmq_errno()) + "\n";
}

}  // namespace

ZemRuntimeCommunicator::ZemRuntimeCommunicator(ZemRuntimePersistentState *persistentState)
    : persistentState(persistentState),
      controlQueue(dispatch_queue_create(zemQueueLabel("runtime.control").c_str(), DISPATCH_QUEUE_SERIAL)),
      telemetryQueue(dispatch_queue_create(zemQueueLabel("runtime.telemetry").c_str(), DISPATCH_QUEUE_SERIAL)),
      controlCanceledSemaphore(dispatch_semaphore_create(0)),
      telemetryCanceledSemaphore(dispatch_semaphore_create(0)) {}

ZemRuntimeCommunicator::~ZemRuntimeCommunicator() {
  dispatch_release(controlQueue);
  dispatch_release(telemetryQueue);
  dispatch_release(controlCanceledSemaphore);
  dispatch_release(telemetryCanceledSemaphore);
}

void ZemRuntimeCommunicator::updateCompositionSymbols(void *handle) {
  // In the order of the fields; the first missing name stops the look-up.
  const struct {
    const char *name;
    void **function;
  } symbols[] = {
      {"zemInstanceInit", &zemInstanceInit},
      {"zemInstanceTriggerStart", &zemInstanceTriggerStart},
      {"zemInstanceTriggerStop", &zemInstanceTriggerStop},
      {"zemSetInputPortValue", &zemSetInputPortValue},
      {"getPublishedInputPortCount", reinterpret_cast<void **>(&getPublishedInputPortCount)},
      {"getPublishedOutputPortCount", reinterpret_cast<void **>(&getPublishedOutputPortCount)},
      {"getPublishedInputPortNames", reinterpret_cast<void **>(&getPublishedInputPortNames)},
      {"getPublishedOutputPortNames", reinterpret_cast<void **>(&getPublishedOutputPortNames)},
      {"getPublishedInputPortTypes", reinterpret_cast<void **>(&getPublishedInputPortTypes)},
      {"getPublishedOutputPortTypes", reinterpret_cast<void **>(&getPublishedOutputPortTypes)},
      {"getPublishedInputPortDetails", reinterpret_cast<void **>(&getPublishedInputPortDetails)},
      {"getPublishedOutputPortDetails", reinterpret_cast<void **>(&getPublishedOutputPortDetails)},
      {"firePublishedInputPortEvent", reinterpret_cast<void **>(&firePublishedInputPortEvent)},
      {"setPublishedInputPortValue", reinterpret_cast<void **>(&setPublishedInputPortValue)},
      {"getPublishedInputPortValue", reinterpret_cast<void **>(&getPublishedInputPortValue)},
      {"getPublishedOutputPortValue", reinterpret_cast<void **>(&getPublishedOutputPortValue)},
  };
  for (const auto &symbol : symbols) *symbol.function = zemFindCompositionFunction(handle, symbol.name);
}

void ZemRuntimeCommunicator::openConnection(void *context, const char *controlAddress, const char *telemetryAddress,
                                            int pipe) {
  runnerPipe = pipe;
  if (!controlAddress || !telemetryAddress) return;

  connected = true;
  zmqContext = context ? context : zmq_ctx_new();
  zmqControl = makeSocket(zmqContext, ZMQ_REP, controlLingerMilliseconds);
  // Only the listener's poll waits: a request's frames arrive together, and a
  // receive must not wait on when ZeroMQ drops what made the socket readable.
  const int noWait = 0;
  if (zmqControl) zmq_setsockopt(zmqControl, ZMQ_RCVTIMEO, &noWait, sizeof noWait);
  zmqTelemetry = makeSocket(zmqContext, ZMQ_PUB, noLinger);

  std::string errors;
  bindOrExplain(zmqControl, controlAddress,
                "The composition couldn't start because it couldn't establish communication to be controlled by the "
                "runner : ",
                errors);
  zmqSelfReceive = makeSocket(zmqContext, ZMQ_PAIR, noLinger);
  if (zmq_bind(zmqSelfReceive, selfEndpoint) != 0)
    errors += std::string("Couldn't bind self-receive socket: ") + zmq_strerror(zmq_errno()) + " " +
              std::to_string(zmq_errno()) + "\n";
  zmqSelfSend = makeSocket(zmqContext, ZMQ_PAIR, noLinger);
  if (zmq_connect(zmqSelfSend, selfEndpoint) != 0)
    errors += std::string("Couldn't connect self-send socket: ") + zmq_strerror(zmq_errno()) + " " +
              std::to_string(zmq_errno()) + "\n";
  bindOrExplain(zmqTelemetry, telemetryAddress,
                "The composition couldn't start because it couldn't establish communication to be listened to by the "
                "runner : ",
                errors);

  if (errors.empty()) {
    telemetryOpen = true;
    return;
  }
  for (void **socket : {&zmqControl, &zmqSelfSend, &zmqSelfReceive, &zmqTelemetry}) closeSocket(*socket);
  throw std::runtime_error(errors);
}

void ZemRuntimeCommunicator::closeConnection() {
  // Also after the runner's pipe has ended: the context still has to go for
  // the process to end normally.
  if (zmqContext) zmq_ctx_term(zmqContext);
  zmqContext = nullptr;
  connected = false;
}

void ZemRuntimeCommunicator::startListeningForControl() {
  {
    std::lock_guard<std::mutex> guard(controlSocketLock);
    if (!zmqControl) return;
    isServingRequests = true;
  }
  controlTimer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, DISPATCH_TIMER_STRICT, controlQueue);
  dispatch_source_set_timer(controlTimer, dispatch_walltime(nullptr, 0), listenerIntervalNanoseconds,
                            listenerIntervalNanoseconds);
  dispatch_source_set_event_handler(controlTimer, [this] { tick(); });
  dispatch_source_set_cancel_handler(controlTimer, [this] {
    if (ZemRuntimeState *runtimeState = persistentState->getRuntimeState()) runtimeState->breakOutOfEventLoop();
    dispatch_semaphore_signal(controlCanceledSemaphore);
  });
  listening = true;
  dispatch_resume(controlTimer);
}

void ZemRuntimeCommunicator::stopListeningForControl() {
  if (!listening) return;
  dispatch_source_cancel(controlTimer);
  // A tick that waits for a request ends, and with it the listener.
  interruptListeningForControl();
}

void ZemRuntimeCommunicator::interruptListeningForControl() {
  std::lock_guard<std::mutex> guard(selfSendLock);
  if (!zmqSelfSend) return;
  zmq_msg_t wake;
  zemInitMessageWithBool(&wake, false);
  // The byte is never read: once the queue is full, the listener is awake anyway.
  if (zmq_msg_send(&wake, zmqSelfSend, ZMQ_DONTWAIT) < 0 && zmq_errno() != EAGAIN)
    ZEM_LOG("Couldn't break: %s (%d)", zmq_strerror(zmq_errno()), zmq_errno());
  zmq_msg_close(&wake);
}

void ZemRuntimeCommunicator::stopServingRequests() {
  // A tick holds the socket's lock while it waits for a request and while it
  // serves one: woken, it lets go at once or once it has answered.
  interruptListeningForControl();
  std::lock_guard<std::mutex> guard(controlSocketLock);
  isServingRequests = false;
}

void ZemRuntimeCommunicator::cleanUpControl() {
  if (listening) {
    // A stop has ended the listener; should none have, it ends here rather
    // than be waited for for ever.
    stopListeningForControl();
    dispatch_semaphore_wait(controlCanceledSemaphore, DISPATCH_TIME_FOREVER);
  }
  dispatch_sync(controlQueue, [this] {
    std::lock_guard<std::mutex> guard(controlSocketLock);
    closeControlSocket();
    if (controlTimer) dispatch_release(controlTimer);
    controlTimer = nullptr;
    listening = false;
    {
      std::lock_guard<std::mutex> selfSendGuard(selfSendLock);
      closeSocket(zmqSelfSend);
    }
    closeSocket(zmqSelfReceive);
  });
}

void ZemRuntimeCommunicator::closeControlSocket() { closeSocket(zmqControl); }

void ZemRuntimeCommunicator::sendControlReply(int32_t code, zmq_msg_t *messages, uint32_t messageCount,
                                              std::source_location place) {
  zemSend("ZemControl", zmqControl, code, messages, messageCount, false, nullptr, place);
}

void ZemRuntimeCommunicator::sendCompositionStoppingAndCloseControl() {
  // A tick that waits for a request holds the socket: wake it, so that it
  // lets go.
  interruptListeningForControl();
  bool replied = false;
  {
    std::lock_guard<std::mutex> guard(controlSocketLock);
    if (!zmqControl) return;
    // Only a stop request gets the reply: the composition's own stop, or one
    // after the runner has gone, has no request that the socket could answer.
    if (isStopRequestWaiting) {
      sendControlReply(ZemControlReplyCompositionStopping, nullptr, 0);
      replied = true;
    }
    closeControlSocket();
  }
  if (replied) usleep(stopReplyFlushMicroseconds);
}

void ZemRuntimeCommunicator::tick() {
  zemMemoryBarrier();
  std::unique_lock<std::mutex> guard(controlSocketLock);
  // Until the first wake-up this waits for a request, and then for the next:
  // a frame's requests follow one another closely, and each would otherwise
  // wait for the timer's next firing (up to 2 ms). The wake-up byte is never
  // read, so from then on every tick serves at most one request and returns
  // at once, and the control queue is free between ticks for the work put
  // there.
  for (bool first = true; zmqControl && isServingRequests; first = false) {
    if (!first) zemMemoryBarrier();
    zmq_pollitem_t items[] = {{zmqControl, 0, ZMQ_POLLIN, 0}, {zmqSelfReceive, 0, ZMQ_POLLIN, 0}};
    if (zmq_poll(items, 2, -1) < 0) return;
    const bool woken = items[1].revents & ZMQ_POLLIN;
    if (!(items[0].revents & ZMQ_POLLIN) || (woken && !first)) return;
    carryOutRequest(guard);
    if (woken) return;
  }
}
