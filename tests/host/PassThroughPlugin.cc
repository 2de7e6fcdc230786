// A small FFGL plug-in for the host's tests: it draws its input texture onto
// the host's framebuffer, darkened by "Fade" and mirrored top to bottom by
// "Mirror"; "Caption" is a text parameter that it only keeps.
//
// The environment steers it:
//   ZEM_TEST_PLUGIN_FAIL   "initialise", "instantiate" or "process": that code fails
//   ZEM_TEST_PLUGIN_CALLS  a file to which each call is appended as a line:
//                          the code, then for some codes what came with it
//   ZEM_TEST_PLUGIN_DELAY  milliseconds that each frame takes at least

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "host/ZemFfgl.h"
#include "platform/ZemExport.h"

namespace {

// The host reaches this plug-in through one function, plugMain, which takes a code and a word that
// holds a number or a pointer, and answers with such a word. Instantiating allocates an Instance
// whose address becomes the host's handle; setting parameters changes it, processing draws with
// it, and deinstantiating deletes it. Names, types and defaults come from constant tables, so they
// can be asked for before an instance exists. The environment is read again whenever it is needed,
// so failures, delays and the call record need no set-up call.
struct Instance {
  ZemFfglViewport viewport;
  float fade = 0;
  bool mirror = false;
  // Must agree with kCaptionDefault, as the fields above must with kParameters: the tests' host
  // does not send defaults, so a new instance relies on these.
  std::string caption = "none";
};

// A parameter's position in kParameters is the index the host uses for it.
struct Parameter {
  const char *name;
  uint32_t type;
  float defaultValue;
};
// The order is fixed by the switch in setParameter and by the tests' expected calls; moving a row
// would give a name another parameter's effect.
const Parameter kParameters[] = {
    {"Fade", kZemFfglTypeStandard, 0},
    {"Mirror", kZemFfglTypeBoolean, 0},
    {"Caption", kZemFfglTypeText, 0},
};
constexpr uint32_t kParameterCount = sizeof kParameters / sizeof kParameters[0];
const char kCaptionDefault[] = "none";

// True only if the variable holds exactly this word, so one run can make one stage fail; unset,
// nothing fails.
bool failing(const char *code) {
  const char *fail = getenv("ZEM_TEST_PLUGIN_FAIL");
  return fail && strcmp(fail, code) == 0;
}

// The attribute lets the compiler check the arguments against the format. It stands on a separate
// declaration because GCC does not accept it in this place on a definition.
void record(const char *format, ...) __attribute__((format(printf, 1, 2)));
void record(const char *format, ...) {
  const char *path = getenv("ZEM_TEST_PLUGIN_CALLS");
  if (!path) return;
  // Opened for appending and closed again on every call, so lines are in the file even if the
  // process ends abruptly, and later runs add to them.
  FILE *file = fopen(path, "a");
  if (!file) return;
  va_list arguments;
  va_start(arguments, format);
  vfprintf(file, format, arguments);
  va_end(arguments);
  fputc('\n', file);
  fclose(file);
}

const ZemFfglWord kFailure = ZemFfgl_word(kZemFfglFailure);
const ZemFfglWord kSuccess = ZemFfgl_word(kZemFfglSuccess);

// FFGL passes a float as its bit pattern in a 32-bit word: 1.0 arrives as 0x3F800000, and a
// numeric conversion would give about a billion. memcpy avoids breaking the aliasing rules.
float floatOf(uint32_t bits) {
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

uint32_t bitsOf(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

// For the first two cases 1 means yes; for the input frame limits it is a count, which the host
// lists as "Input images: 1 to 1".
ZemFfglWord capability(uint32_t which) {
  switch (which) {
    case kZemFfglCapProcessOpenGl:
    case kZemFfglCapSetTime:
    case kZemFfglCapMinInputFrames:
    case kZemFfglCapMaxInputFrames: return ZemFfgl_word(1);
    default: return ZemFfgl_word(0);
  }
}

ZemFfglWord setParameter(Instance *instance, const ZemFfglSetParameter *set) {
  // A refused call leaves no line in the record, unlike the queries in plugMain, which record
  // before they check the index.
  if (!instance || set->index >= kParameterCount) return kFailure;
  switch (set->index) {
    case 0:
      instance->fade = floatOf(set->value.value);
      record("8 Fade %g", instance->fade);
      break;
    case 1:
      instance->mirror = set->value.value != 0;
      record("8 Mirror %d", instance->mirror);
      break;
    case 2:
      // The text is copied, so the host's buffer need not outlive the call. A null pointer gives
      // an empty caption.
      instance->caption = set->value.pointer ? static_cast<const char *>(set->value.pointer) : "";
      record("8 Caption %s", instance->caption.c_str());
      break;
  }
  return kSuccess;
}

ZemFfglWord process(Instance *instance, const ZemFfglProcessOpenGl *frame) {
  if (!instance || failing("process")) return kFailure;
  if (frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0]) return kFailure;
  const ZemFfglTexture &input = *frame->inputTextures[0];
  if (const char *delay = getenv("ZEM_TEST_PLUGIN_DELAY")) usleep(useconds_t(atoi(delay)) * 1000);
  record("17 %u %ux%u %ux%u", frame->numInputTextures, input.width, input.height, input.hardwareWidth,
         input.hardwareHeight);
  // The image fills only a corner of its texture: 640 of 1024 gives s = 0.625 and 480 of 512 gives
  // t = 0.9375. Sampling up to 1 would draw the unused rest as well.
  const float s = float(double(input.width) / input.hardwareWidth);
  const float t = float(double(input.height) / input.hardwareHeight);
  // Mirroring swaps the two edges: the texture's row 0 is drawn at y = 1 instead of -1, while the
  // texture coordinates stay the same.
  const float bottom = instance->mirror ? 1 : -1, top = -bottom;
  const float keep = 1 - instance->fade;
  glBindFramebuffer(GL_FRAMEBUFFER, frame->hostFbo);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, input.handle);
  // With the default texture environment this colour multiplies the texels, so Fade darkens red,
  // green and blue while alpha is multiplied by 1.
  glColor4f(keep, keep, keep, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(-1, bottom);
  glTexCoord2f(s, 0);
  glVertex2f(1, bottom);
  glTexCoord2f(s, t);
  glVertex2f(1, top);
  glTexCoord2f(0, t);
  glVertex2f(-1, top);
  glEnd();
  // Puts back the colour, texture binding and texturing switch, which would otherwise carry over
  // into the host's own drawing in this context.
  glColor4f(1, 1, 1, 1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  return kSuccess;
}

// Static storage, because plugMain hands out the address and the host reads it after the call has
// returned.
ZemFfglInfo info = {kZemFfglApiMajorVersion, kZemFfglApiMinorVersion, {'Z', 'P', 'T', 'H'}, "Pass Through",
                    kZemFfglPluginEffect};
ZemFfglExtendedInfo extendedInfo = {1, 2, "Draws its input image unchanged.", "A test fixture", 0, nullptr};

}  // namespace

ZEM_EXPORT ZemFfglWord plugMain(uint32_t code, ZemFfglWord input, void *instanceHandle) {
  Instance *instance = static_cast<Instance *>(instanceHandle);
  switch (code) {
    case FF_GETINFO: record("0"); return ZemFfgl_pointerWord(&info);
    case FF_INITIALISE: record("1"); return failing("initialise") ? kFailure : kSuccess;
    case FF_DEINITIALISE: record("2"); return kSuccess;
    case FF_GETNUMPARAMETERS: record("4"); return ZemFfgl_word(kParameterCount);
    case FF_GETPARAMETERNAME:
      record("5 %u", input.value);
      return input.value < kParameterCount ? ZemFfgl_pointerWord(kParameters[input.value].name) : kFailure;
    case FF_GETPARAMETERDEFAULT:
      record("6 %u", input.value);
      if (input.value >= kParameterCount) return kFailure;
      // A text default travels as a pointer, the others as the bits of a float, so the type must
      // be checked first.
      if (kParameters[input.value].type == kZemFfglTypeText) return ZemFfgl_pointerWord(kCaptionDefault);
      return ZemFfgl_word(bitsOf(kParameters[input.value].defaultValue));
    case FF_GETPARAMETERTYPE:
      record("15 %u", input.value);
      return input.value < kParameterCount ? ZemFfgl_word(kParameters[input.value].type) : kFailure;
    case FF_SETPARAMETER: return setParameter(instance, static_cast<const ZemFfglSetParameter *>(input.pointer));
    case FF_GETPLUGINCAPS: record("10 %u", input.value); return capability(input.value);
    case FF_GETEXTENDEDINFO: record("13"); return ZemFfgl_pointerWord(&extendedInfo);
    case FF_PROCESSOPENGL: return process(instance, static_cast<const ZemFfglProcessOpenGl *>(input.pointer));
    case FF_INSTANTIATEGL: {
      const auto *viewport = static_cast<const ZemFfglViewport *>(input.pointer);
      record("18 %ux%u", viewport->width, viewport->height);
      if (failing("instantiate")) return kFailure;
      // The viewport is copied from the host's structure and the other fields take their defaults.
      // The host holds the only pointer until it deinstantiates.
      return ZemFfgl_pointerWord(new Instance{*viewport});
    }
    case FF_DEINSTANTIATEGL:
      // Recorded before the delete, since it reads the caption. The brackets tell a null handle
      // from the default caption "none".
      record("19 %s", instance ? instance->caption.c_str() : "(none)");
      delete instance;
      return kSuccess;
    // The time comes as a pointer to a double, since the word's number has only 32 bits.
    case FF_SETTIME: record("20 %g", *static_cast<const double *>(input.pointer)); return kSuccess;
    case FF_RESIZE: {
      const auto *viewport = static_cast<const ZemFfglViewport *>(input.pointer);
      record("23 %ux%u", viewport->width, viewport->height);
      if (instance) instance->viewport = *viewport;
      return kSuccess;
    }
    // An unexpected code is recorded by its number, so it shows up in the tests' lists of calls.
    default: record("%u", code); return kFailure;
  }
}
