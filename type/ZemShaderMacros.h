#pragma once

// The image-macro rewriting of the shader module (private to it): just before
// a stage is compiled, turns the image macros of a source (IMG_PIXEL,
// IMG_NORM_PIXEL, IMG_THIS_PIXEL, IMG_THIS_NORM_PIXEL, IMG_SIZE) into plain
// GLSL chosen by the texture target of the image bound to each image uniform
// (2D or rectangle), and each commented declaration "//uniform ZemImage N"
// that a macro refers to into a sampler uniform of the matching type.
//
// The output calls VVSAMPLER_2DBYPIXEL, VVSAMPLER_2DRECTBYPIXEL,
// VVSAMPLER_2DBYNORM and VVSAMPLER_2DRECTBYNORM with (sampler, _N_imgRect,
// _N_imgSize, _N_flip, coordinate) and uses isf_FragNormCoord; the source
// must declare or define them (activation sets the three uniforms per image:
// vec4, vec2, int). The rewriting declares nothing itself.

#include <stdint.h>

#include <map>
#include <string>

#include "platform/gl/ZemShaderFile.h"
#include "type/ZemShader.h"

// Image name (as written in the macro call) to the texture target it was
// rewritten for, in ascending byte order; the first target recorded stays.
using ZemShaderImageTable = std::map<std::string, uint32_t>;

// Rewrites source in place: the four macro passes, the IMG_SIZE( pass, then
// the declarations. Reads the shader's uniforms, so the caller holds its
// lock. Problems (a macro without "(", an image without its commented
// declaration) go to issues, or to the log without one; they never stop the
// rewriting.
void ZemShader_replaceImageMacros(ZemShader shader, std::string &source, ZemShaderFile::Stage stage,
                                  ZemShaderIssues *issues);

// One macro pass: every call of macro gets the image's companions inserted
// (or, with takesThisCoordinate, ", isf_FragNormCoord") and macro replaced by
// replacement2d or replacementRect; its image name enters images.
void ZemShader_replaceImageMacro(ZemShader shader, std::string &source, ZemShaderImageTable &images,
                                 const char *macro, bool takesThisCoordinate, const char *replacement2d,
                                 const char *replacementRect, ZemShaderFile::Stage stage, ZemShaderIssues *issues);
