#include "plugin/ZemMacFFGLParam.h"

#include <string.h>
#include <unistd.h>

#include "platform/heap/ZemHeap.h"
#include "type/ZemBoolean.h"
#include "type/ZemInteger.h"
#include "type/ZemReal.h"
#include "type/ZemText.h"

namespace {

// One scalar component of a compound port: its key in the port's value and
// details, its parameter type and component number, and the name suffix.
struct Component {
  const char *key;
  uint32_t ffglType;
  int32_t component;
  const char *suffix;
};

const Component kX = {"x", kZemFfglTypeXPosition, 0, " X"};
const Component kY = {"y", kZemFfglTypeYPosition, 0, " Y"};
const Component kZ = {"z", kZemFfglTypeStandard, 3, " Z"};
const Component kW = {"w", kZemFfglTypeStandard, 4, " W"};
const Component kR = {"r", kZemFfglTypeRed, 0, " R"};
const Component kG = {"g", kZemFfglTypeGreen, 0, " G"};
const Component kB = {"b", kZemFfglTypeBlue, 0, " B"};
const Component kA = {"a", kZemMacFFGLTypeAlpha, 0, " A"};

struct CompoundType {
  const char *typeName;
  std::vector<Component> components;
  bool normalised;  // points map their suggested range onto 0 to 1; colours are 0 to 1 already
};

const CompoundType kCompoundTypes[] = {
    {"ZemPoint2d", {kX, kY}, true},
    {"ZemPoint3d", {kX, kY, kZ}, true},
    {"ZemPoint4d", {kX, kY, kZ, kW}, true},
    {"ZemColor", {kR, kG, kB, kA}, false},
};

// A name cut to fit the host's 16 bytes with its suffix.
constexpr size_t kNameBytesBeforeSuffix = 14;

// The member of object named key; null when object is no object, or the
// member is absent or JSON null.
json_object *member(json_object *object, const char *key) {
  json_object *value = nullptr;
  return json_object_object_get_ex(object, key, &value) ? value : nullptr;
}

double realOr(json_object *value, double fallback) { return value ? ZemReal_makeFromJson(value) : fallback; }

int32_t integerOr(json_object *value, int32_t fallback) {
  return value ? int32_t(ZemInteger_makeFromJson(value)) : fallback;
}

// The suggested range of a port, from its details (or, with key, from that
// member of the details' objects), 0 to 1 where it is not given.
struct Range {
  float min;
  float max;
};

Range rangeOf(json_object *details, const char *key) {
  json_object *min = member(details, "suggestedMin"), *max = member(details, "suggestedMax");
  if (key) {
    min = member(min, key);
    max = member(max, key);
  }
  return {float(realOr(min, 0)), float(realOr(max, 1))};
}

// The default's place in the range: the difference in double precision, the
// span in single, as the host's values are.
float normalised(double value, Range range) { return float((value - range.min) / (range.max - range.min)); }

// The host's value back in the port's range, in single precision.
double scaled(float value, Range range) { return value * (range.max - range.min) + range.min; }

ZemMacFFGLParam entry(const std::string &portName, const Component &component, float defaultValue) {
  return {portName, component.component, portName.substr(0, kNameBytesBeforeSuffix) + component.suffix,
          component.ffglType, defaultValue, std::nullopt};
}

ZemMacFFGLParam wholeEntry(const std::string &portName, uint32_t ffglType, float defaultValue) {
  return {portName, 0, portName, ffglType, defaultValue, std::nullopt};
}

const CompoundType *compoundType(const std::string &typeName) {
  for (const CompoundType &type : kCompoundTypes)
    if (typeName == type.typeName) return &type;
  return nullptr;
}

void addPort(const ZemRunner::Port &port, std::vector<ZemMacFFGLParam> &params, std::vector<std::string> &imagePorts) {
  const std::string &name = port.getName();
  const std::string &type = port.getType();
  json_object *details = port.getDetails();
  json_object *defaultValue = member(details, "default");
  if (type == "ZemReal") {
    params.push_back(wholeEntry(name, kZemFfglTypeStandard, normalised(realOr(defaultValue, 0), rangeOf(details, nullptr))));
  } else if (type == "ZemInteger") {
    const float min = float(integerOr(member(details, "suggestedMin"), 0));
    const float max = float(integerOr(member(details, "suggestedMax"), 1));
    params.push_back(
        wholeEntry(name, kZemFfglTypeStandard, (float(integerOr(defaultValue, 0)) - min) / (max - min)));
  } else if (const CompoundType *compound = compoundType(type)) {
    for (const Component &component : compound->components) {
      const double value = realOr(member(defaultValue, component.key), 0);
      params.push_back(entry(name, component,
                             compound->normalised ? normalised(value, rangeOf(details, component.key)) : float(value)));
    }
  } else if (type == "ZemBoolean") {
    params.push_back(wholeEntry(name, kZemFfglTypeBoolean, defaultValue && ZemBoolean_makeFromJson(defaultValue) ? 1 : 0));
  } else if (type == "ZemText") {
    ZemMacFFGLParam text = wholeEntry(name, kZemFfglTypeText, 0);
    if (json_object_is_type(defaultValue, json_type_string)) text.defaultText = json_object_get_string(defaultValue);
    params.push_back(text);
  } else if (type == "ZemImage") {
    imagePorts.push_back(name);
  }
}

// The key of a compound port's value that param sets; null for a whole value.
const char *componentKey(const ZemMacFFGLParam &param, const std::string &portType) {
  switch (param.ffglType) {
    case kZemFfglTypeRed: return "r";
    case kZemFfglTypeGreen: return "g";
    case kZemFfglTypeBlue: return "b";
    case kZemMacFFGLTypeAlpha: return "a";
    case kZemFfglTypeXPosition: return "x";
    case kZemFfglTypeYPosition: return "y";
    case kZemFfglTypeStandard:
      if (portType == "ZemPoint3d" || portType == "ZemPoint4d") return param.component == 3 ? "z" : "w";
      return nullptr;
    default: return nullptr;
  }
}

// The host's text at address, read page by page where the memory can be read
// and at most kZemMacFFGLMaxTextLength bytes long; none when it cannot be read
// whole.
std::optional<std::string> hostText(const void *address) {
  static const uintptr_t pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
  std::string text;
  const char *at = static_cast<const char *>(address);
  while (text.size() <= kZemMacFFGLMaxTextLength) {
    if (!ZemHeap_isPointerReadable(at)) return std::nullopt;
    // Memory is readable page by page: the rest of this page is.
    const size_t span = pageSize - reinterpret_cast<uintptr_t>(at) % pageSize;
    if (const void *end = memchr(at, '\0', span)) {
      text.append(at, static_cast<const char *>(end));
      return text.size() <= kZemMacFFGLMaxTextLength ? std::optional(text) : std::nullopt;
    }
    text.append(at, span);
    at += span;
  }
  return std::nullopt;
}

float floatOf(uint32_t bits) {
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

void ZemMacFFGLParams_addPorts(const std::vector<ZemRunner::Port *> &ports, int64_t pluginType,
                               std::vector<ZemMacFFGLParam> &params, std::vector<std::string> &imagePorts) {
  for (const ZemRunner::Port *port : ports) {
    const std::string &name = port->getName();
    if (name == "time" || (pluginType == kZemFfglPluginSource && (name == "width" || name == "height"))) continue;
    addPort(*port, params, imagePorts);
  }
}

uint32_t ZemMacFFGLParam_reportedType(const ZemMacFFGLParam &param) {
  return param.ffglType == kZemMacFFGLTypeAlpha ? kZemFfglTypeStandard : param.ffglType;
}

json_object *ZemMacFFGLParam_makeValue(const ZemMacFFGLParam &param, const ZemRunner::Port &port, ZemFfglWord word,
                                       json_object *old) {
  const std::string &portType = port.getType();
  const float value = floatOf(word.value);
  if (param.ffglType == kZemFfglTypeBoolean) return ZemBoolean_getJson(word.value != 0);
  if (param.ffglType == kZemFfglTypeText) {
    const std::optional<std::string> text = hostText(word.pointer);
    return ZemText_getJson(text ? text->c_str() : "");
  }
  if (const char *key = componentKey(param, portType)) {
    const bool isColour = param.ffglType == kZemFfglTypeRed || param.ffglType == kZemFfglTypeGreen ||
                          param.ffglType == kZemFfglTypeBlue || param.ffglType == kZemMacFFGLTypeAlpha;
    json_object *compound = json_object_is_type(old, json_type_object) ? old : json_object_new_object();
    if (compound != old && isColour && param.ffglType != kZemMacFFGLTypeAlpha)
      json_object_object_add(compound, "a", ZemReal_getJson(1.0));
    json_object_object_add(compound, key,
                           ZemReal_getJson(isColour ? value : scaled(value, rangeOf(port.getDetails(), key))));
    return compound;
  }
  if (param.ffglType == kZemFfglTypeStandard && (portType == "ZemReal" || portType == "ZemInteger"))
    return ZemReal_getJson(scaled(value, rangeOf(port.getDetails(), nullptr)));
  return nullptr;
}
