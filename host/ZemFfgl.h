#pragma once

// The FFGL 1.6 interface between a host and a plug-in, in its 64-bit layout:
// the one entry point, its function codes and the records that cross it. The
// host (host/) and plug-ins include this header; it holds no code of either.
//
// Every call goes through plugMain(code, input, instance) and comes back as
// one result word. Records passed to the plug-in belong to the host and live
// for the call; records the plug-in returns (the info records, the text of
// code 33) are made anew by it for each call and never freed by the host.
// Integers are unsigned 32-bit unless said otherwise.

#include <stddef.h>
#include <stdint.h>

// The 64-bit word of inputs and results: a pointer, or a number in the low 32
// bits. Make numeric words with ZemFfgl_word so that the high half is zero.
union ZemFfglWord {
  uint64_t word;
  uint32_t value;  // the low 32 bits (little-endian)
  void *pointer;
};

enum : uint32_t {
  kZemFfglSuccess = 0,
  kZemFfglFailure = 0xFFFFFFFF,
};

inline ZemFfglWord ZemFfgl_word(uint32_t value) {
  ZemFfglWord result;
  result.word = value;
  return result;
}

inline ZemFfglWord ZemFfgl_pointerWord(const void *pointer) {
  ZemFfglWord result;
  result.pointer = const_cast<void *>(pointer);
  return result;
}

// A failure leaves 0xFFFFFFFF in the low 32 bits; a pointer result never does
// (records are at least 4-byte aligned).
inline bool ZemFfgl_isFailure(ZemFfglWord result) { return result.value == kZemFfglFailure; }

// The entry point that a plug-in exports under the name "plugMain".
// instance: the handle that code 18 returned, or null for the codes that
// concern the plug-in as a whole.
typedef ZemFfglWord (*ZemFfglPlugMain)(uint32_t functionCode, ZemFfglWord input, void *instance);
#define ZEM_FFGL_ENTRY_POINT "plugMain"

// Function codes, with the input each takes and the result it gives.
enum : uint32_t {
  FF_GETINFO = 0,                 // -> ZemFfglInfo *
  FF_INITIALISE = 1,              // -> success or failure
  FF_DEINITIALISE = 2,            // -> success
  FF_PROCESSFRAME = 3,            // CPU frames: not supported by OpenGL plug-ins
  FF_GETNUMPARAMETERS = 4,        // -> number of parameters
  FF_GETPARAMETERNAME = 5,        // index -> pointer to the NUL-terminated name
  FF_GETPARAMETERDEFAULT = 6,     // index -> float bits in the low 32 bits, or text pointer (type 100)
  FF_GETPARAMETERDISPLAY = 7,
  FF_SETPARAMETER = 8,            // ZemFfglSetParameter * -> success or failure
  FF_GETPARAMETER = 9,
  FF_GETPLUGINCAPS = 10,          // capability number -> 0, 1, or a count
  FF_INSTANTIATE = 11,            // CPU instance: not supported by OpenGL plug-ins
  FF_DEINSTANTIATE = 12,
  FF_GETEXTENDEDINFO = 13,        // -> ZemFfglExtendedInfo *
  FF_PROCESSFRAMECOPY = 14,
  FF_GETPARAMETERTYPE = 15,       // index -> parameter type
  FF_GETINPUTSTATUS = 16,
  FF_PROCESSOPENGL = 17,          // ZemFfglProcessOpenGl * -> success
  FF_INSTANTIATEGL = 18,          // ZemFfglViewport * -> instance handle, or failure
  FF_DEINSTANTIATEGL = 19,        // instance -> success
  FF_SETTIME = 20,                // double * (seconds) -> success
  FF_CONNECT = 21,
  FF_DISCONNECT = 22,
  FF_RESIZE = 23,                 // ZemFfglViewport * -> success
  FF_GETUNIQUEIDTEXT = 33,        // -> pointer to a new NUL-terminated copy of the whole unique ID text
};

// Capabilities (the input of code 10).
enum : uint32_t {
  kZemFfglCapProcessOpenGl = 4,    // 1 when code 17 processes frames
  kZemFfglCapSetTime = 5,          // 1 when the plug-in takes the time through code 20
  kZemFfglCapMinInputFrames = 10,  // number of input textures needed
  kZemFfglCapMaxInputFrames = 11,  // number of input textures read
};

// Parameter types (the result of code 15).
enum : uint32_t {
  kZemFfglTypeBoolean = 0,
  kZemFfglTypeEvent = 1,
  kZemFfglTypeRed = 2,
  kZemFfglTypeGreen = 3,
  kZemFfglTypeBlue = 4,
  kZemFfglTypeXPosition = 5,
  kZemFfglTypeYPosition = 6,
  kZemFfglTypeStandard = 10,
  kZemFfglTypeText = 100,
};

// Plug-in types (ZemFfglInfo::pluginType).
enum : uint32_t {
  kZemFfglPluginEffect = 0,
  kZemFfglPluginSource = 1,
};

enum : uint32_t {
  kZemFfglApiMajorVersion = 1,
  kZemFfglApiMinorVersion = 600,
};

// Code 0. The unique ID and the name are NUL-padded and not terminated when full.
struct ZemFfglInfo {
  uint32_t apiMajorVersion;
  uint32_t apiMinorVersion;
  char uniqueId[4];
  char name[16];
  uint32_t pluginType;
};

// Code 13. The texts are NUL-terminated heap texts of the plug-in.
struct ZemFfglExtendedInfo {
  uint32_t pluginMajorVersion;
  uint32_t pluginMinorVersion;
  const char *description;
  const char *about;
  uint32_t extendedDataSize;  // 0
  void *extendedData;         // null
};

// Code 8. The value holds a float's bits in its low 32 bits, or, for a text
// parameter, a pointer to a NUL-terminated text.
struct ZemFfglSetParameter {
  uint32_t index;
  ZemFfglWord value;
};

// Codes 18 and 23: the part of the host's framebuffer that the plug-in draws.
struct ZemFfglViewport {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
};

// One input of code 17: a GL_TEXTURE_2D whose image fills the lower-left
// width x height of a hardwareWidth x hardwareHeight texture.
struct ZemFfglTexture {
  uint32_t width;
  uint32_t height;
  uint32_t hardwareWidth;
  uint32_t hardwareHeight;
  uint32_t handle;  // the GL texture name
};

// Code 17: the inputs, and the framebuffer (bound when the call comes) that
// the plug-in draws into.
struct ZemFfglProcessOpenGl {
  uint32_t numInputTextures;
  ZemFfglTexture **inputTextures;
  uint32_t hostFbo;
};

static_assert(sizeof(ZemFfglWord) == 8);
static_assert(sizeof(ZemFfglInfo) == 32 && offsetof(ZemFfglInfo, uniqueId) == 8 &&
              offsetof(ZemFfglInfo, name) == 12 && offsetof(ZemFfglInfo, pluginType) == 28);
static_assert(sizeof(ZemFfglExtendedInfo) == 40 && offsetof(ZemFfglExtendedInfo, description) == 8 &&
              offsetof(ZemFfglExtendedInfo, about) == 16 && offsetof(ZemFfglExtendedInfo, extendedDataSize) == 24 &&
              offsetof(ZemFfglExtendedInfo, extendedData) == 32);
static_assert(sizeof(ZemFfglSetParameter) == 16 && offsetof(ZemFfglSetParameter, value) == 8);
static_assert(sizeof(ZemFfglViewport) == 16);
static_assert(sizeof(ZemFfglTexture) == 20);
static_assert(offsetof(ZemFfglProcessOpenGl, inputTextures) == 8 && offsetof(ZemFfglProcessOpenGl, hostFbo) == 16);
