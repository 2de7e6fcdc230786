#pragma once

// Calls of node class functions from a node's data slots (QuabexGraph.h's
// ClassCall). A class function takes the values of its data inputs in port
// order, then the addresses of its outputs, preceded by the instance slot for
// a stateful class; the slots are indexed the same way, so the first
// `inputs` slots are read as values and the others passed as addresses.

#include <stddef.h>

#include <utility>

namespace Quabex {

template <bool isInput, typename Parameter>
Parameter slotArgument(void *slot) {
  if constexpr (isInput)
    return *static_cast<const Parameter *>(slot);
  else
    return static_cast<Parameter>(slot);
}

template <size_t inputs, typename... Parameters>
void callWithSlots(void (*function)(Parameters...), void *const *slots) {
  [&]<size_t... I>(std::index_sequence<I...>) { function(slotArgument<(I < inputs), Parameters>(slots[I])...); }
  (std::index_sequence_for<Parameters...>());
}

template <size_t inputs, typename... Parameters>
void callWithInstanceAndSlots(void (*function)(void **, Parameters...), void **instance, void *const *slots) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    function(instance, slotArgument<(I < inputs), Parameters>(slots[I])...);
  }
  (std::index_sequence_for<Parameters...>());
}

// The ClassCall of a stateless class function with `inputs` data inputs.
template <auto function, size_t inputs>
void statelessCall(void **, void *const *slots, bool *) {
  callWithSlots<inputs>(function, slots);
}

// The ClassCall of a stateful class function with `inputs` data inputs.
template <auto function, size_t inputs>
void statefulCall(void **instance, void *const *slots, bool *) {
  callWithInstanceAndSlots<inputs>(function, instance, slots);
}

// The slots that a class function takes: its parameters, but the instance slot.
template <typename... Parameters>
constexpr size_t slotCount(void (*)(Parameters...)) {
  return sizeof...(Parameters);
}
template <typename... Parameters>
constexpr size_t slotCount(void (*)(void **, Parameters...)) {
  return sizeof...(Parameters);
}

}  // namespace Quabex
