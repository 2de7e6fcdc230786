/*
 * Makes and frees composition states as single heap blocks. The record's compositionIdentifier
 * points just behind the record, into the same block, so the text lives exactly as long as the
 * state.
 */
#include "platform/app/ZemCompositionState.h"

#include <stdlib.h>
#include <string.h>

ZemCompositionState *zemCreateCompositionState(void *runtimeState, const char *compositionIdentifier) {
  const char *identifier = compositionIdentifier ? compositionIdentifier : "";
  // Counts the terminating NUL as well, so "Top" takes 4 bytes.
  const size_t identifierSize = strlen(identifier) + 1;
  auto *state = static_cast<ZemCompositionState *>(malloc(sizeof(ZemCompositionState) + identifierSize));
  if (!state) return nullptr;
  // The identifier's copy follows the record in the same block.
  char *copy = reinterpret_cast<char *>(state + 1);
  memcpy(copy, identifier, identifierSize);
  state->runtimeState = runtimeState;
  state->compositionIdentifier = copy;
  return state;
}

void zemFreeCompositionState(ZemCompositionState *state) {
  free(state);
}
