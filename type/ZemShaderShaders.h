#pragma once

// The built-in shaders of the shader module: ready-made ZemShaders and the
// GLSL texts they share. Each maker returns a new shader, not retained,
// except the default shader, which is shared.

#include "type/ZemShader.h"

// The process-wide checkerboard shader ("Default Shader (Checkerboard)"):
// made once, at the first call from any thread, registered as a singleton
// that no release destroys; every call returns the same shader. Its first
// uniform is the placeholder colour "blah". Null only when it cannot be made.
ZemShader ZemShader_makeDefaultShader(void);
