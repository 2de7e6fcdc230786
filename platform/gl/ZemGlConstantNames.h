#pragma once

// Names of OpenGL constants, for log messages. Part of the GL pool library;
// a pure function with no GL state, so it may be called from any thread and
// without a current context.

#include "platform/ZemExport.h"

// Returns a newly malloc'ed, NUL-terminated text that the caller frees: the
// constant's name ("GL_RGBA") when the table knows the value, else the value
// as "0x%04X" ("0x1903"). Where OpenGL gives several names to one value, the
// table keeps one, always the same. Never returns null.
ZEM_EXPORT char *ZemGl_stringForConstant(unsigned int constant);
