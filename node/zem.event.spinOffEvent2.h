#pragma once

// zem.event.spinOffEvent2: starts a new event, on a thread of its own, from
// the event that reaches its fire input.

// Fires the node's spunOff trigger: calls spunOff, the trigger function that
// the composition stored for the port. The fire flag is not read.
void zem_event_spinOffEvent2__nodeEvent(bool fire, void (*spunOff)(void));
