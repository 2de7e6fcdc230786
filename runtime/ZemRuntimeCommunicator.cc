#include "runtime/ZemRuntimeCommunicator.h"

#include "runtime/ZemQueueLabel.h"

ZemRuntimeCommunicator::ZemRuntimeCommunicator(ZemRuntimePersistentState *persistentState)
    : persistentState(persistentState),
      controlQueue(dispatch_queue_create(zemQueueLabel("runtime.control").c_str(), DISPATCH_QUEUE_SERIAL)) {}

ZemRuntimeCommunicator::~ZemRuntimeCommunicator() { dispatch_release(controlQueue); }

// The runner link is not built yet: the process runs unlinked, so what follows
// keeps only the runner pipe and does nothing else.

void ZemRuntimeCommunicator::updateCompositionSymbols(void *) {}

void ZemRuntimeCommunicator::openConnection(void *, const char *, const char *, int pipe) { runnerPipe = pipe; }

void ZemRuntimeCommunicator::closeConnection() {}

bool ZemRuntimeCommunicator::hasZmqConnection() const { return connected; }

void ZemRuntimeCommunicator::startListeningForControl() {}

void ZemRuntimeCommunicator::stopListeningForControl() {}

void ZemRuntimeCommunicator::interruptListeningForControl() {}

void ZemRuntimeCommunicator::cleanUpControl() {}

void ZemRuntimeCommunicator::sendCompositionStoppingAndCloseControl() {}

void ZemRuntimeCommunicator::sendStopRequested() {}

void ZemRuntimeCommunicator::startSendingHeartbeat() {}

void ZemRuntimeCommunicator::stopSendingAndCleanUpHeartbeat() {}

void ZemRuntimeCommunicator::startListeningForRunnerExit() {}
