#include "runtime/ZemRuntimeCommunicator.h"

ZemRuntimeCommunicator::ZemRuntimeCommunicator(ZemRuntimePersistentState *persistentState)
    : persistentState(persistentState) {}

ZemRuntimeCommunicator::~ZemRuntimeCommunicator() = default;
