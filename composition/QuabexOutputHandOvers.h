#pragma once

// Published output images handed over as they arrive, for a runner that
// fetches each one in its interprocess form: the image is read into a shared
// surface while its report travels to the runner and the runner's request
// comes back, instead of after the request. The next interprocess fetch of
// that output takes the surface if it still holds the output's value.
//
// An output whose hand-over was left untaken (its runner skips images, or
// fetches them otherwise) is not handed over early again: the surface of each
// untaken hand-over waits out its receiver's time-out in the pool.

#include <stdint.h>

struct ZemCompositionState;

namespace Quabex {

struct PublishedPort;

// By the holder of the published outputs node, once the image in slot (the
// data of its input `port`) has been reported: hands it over when the
// runner's last fetch of that output was interprocess.
void handOverPublishedImage(uint64_t port, const void *slot);

// A fetch of a published output: the interprocess text of the hand-over of
// the value its slot holds now, if one was made for it; else null, and the
// fetch reads the value as usual. Remembers whether the fetch was
// interprocess.
char *takePublishedImage(ZemCompositionState *state, const PublishedPort &output, bool isInterprocess);

// Lets go of the hand-overs not taken, and forgets how the outputs were
// fetched: at the composition's clean-up.
void forgetPublishedImageHandOvers();

}  // namespace Quabex
