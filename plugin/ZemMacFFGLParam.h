#pragma once

// The plug-in's FFGL parameters: one per scalar component of the
// composition's published input ports, built from the ports' types and
// details, and the port values that the host's settings of them make.

#include <json-c/json.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "host/ZemFfgl.h"
#include "platform/runner/ZemRunner.h"

// The plug-in's own parameter type for the alpha of a colour, reported to the
// host as kZemFfglTypeStandard.
enum : uint32_t { kZemMacFFGLTypeAlpha = 11 };

// One entry of the parameter table; its position is its FFGL parameter index.
struct ZemMacFFGLParam {
  std::string portName;    // the published input port that the parameter drives
  int32_t component = 0;   // 3 for the z of a 3D or 4D point, 4 for the w of a 4D point, else 0
  std::string name;        // as reported to the host
  uint32_t ffglType = 0;   // kZemFfglType..., or kZemMacFFGLTypeAlpha
  float defaultValue = 0;  // every type but text: as a rule in [0, 1]
  std::optional<std::string> defaultText;  // text: the port's default, when it has one
};

// Adds the entries of the published input ports, in order, to params, and
// the names of the image ports to imagePorts. "time" is no parameter, nor,
// for a source plug-in (pluginType 1), "width" and "height"; ports of other
// types than real, integer, 2D/3D/4D point, colour, Boolean, text and image
// are left out.
void ZemMacFFGLParams_addPorts(const std::vector<ZemRunner::Port *> &ports, int64_t pluginType,
                               std::vector<ZemMacFFGLParam> &params, std::vector<std::string> &imagePorts);

// The type reported to the host (code 15).
uint32_t ZemMacFFGLParam_reportedType(const ZemMacFFGLParam &param);

// The value that the port takes when the host sets param to word (code 8):
// for a component of a point or a colour, old itself with that key set (a new
// object when old is none or no object); otherwise a new value. Null when the
// parameter's type cannot be set on a port of this type; old is then
// unchanged. The host's text (type 100) is read only where its memory can be
// read, and at most kZemMacFFGLMaxTextLength bytes of it: a text that cannot
// be read whole gives the empty text.
json_object *ZemMacFFGLParam_makeValue(const ZemMacFFGLParam &param, const ZemRunner::Port &port, ZemFfglWord word,
                                       json_object *old);

inline constexpr size_t kZemMacFFGLMaxTextLength = 1 << 20;
