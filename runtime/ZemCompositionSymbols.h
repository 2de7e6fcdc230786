#pragma once

// Finding the composition's exported functions by name in the program's own
// image, as the runtime state and the runner link do at start-up.

// The address of the function called name in image (a dynamic loader handle).
// Throws std::runtime_error "The composition couldn't be started because its
// <name>() function couldn't be found : " followed by the loader's error text
// when image has no such name. Safe from any thread, though the loader's error
// text is per thread.
void *zemFindCompositionFunction(void *image, const char *name);
