/*
 * Makes, serialises, summarises and formats text values. The constructors settle null and length
 * questions themselves, then pass the bytes to ZemTextUnicode::makeFromBytes, which yields the
 * registered text. Serialisation goes through the JSON form in both directions. Summaries and
 * formatted strings are plain malloc'd blocks instead, so they must be freed and not released.
 */
#include "type/ZemText.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/heap/ZemHeap.h"
#include "type/ZemTextUnicode.h"
#include "type/ZemTextUtf8.h"

ZEM_MODULE_DETAILS(ZemText,
                   "{ \"title\" : \"Text\", \"description\" : \"A Unicode (UTF-8) text string.\", "
                   "\"keywords\" : [ \"char *\", \"character\" ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"Carbon.framework\", \"ZemInteger\", \"ZemReal\", \"ZemTextCase\", "
                   "\"ZemList_ZemInteger\" ] }");

namespace {

// The summary's markup escapes: "&" first so that the "&" of "&lt;" stays.
const char *escapeOf(char byte) {
  switch (byte) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    default: return nullptr;
  }
}

// "<code>" + the first length bytes of text, escaped, + ellipsis + "</code>".
char *codeElement(const char *text, size_t length, const char *ellipsis) {
  static const char open[] = "<code>", close[] = "</code>";
  // The first sizeof drops its NUL and the second keeps one for the result. For "a<b" without an
  // ellipsis this gives 6 + 8, and the loop adds 1 + 4 + 1, making 20 bytes. The writing loop
  // below must apply the same escapes as this measuring loop, or it would overrun the block.
  size_t size = sizeof open - 1 + strlen(ellipsis) + sizeof close;
  for (size_t i = 0; i < length; ++i) {
    const char *escape = escapeOf(text[i]);
    size += escape ? strlen(escape) : 1;
  }
  auto *summary = static_cast<char *>(malloc(size));
  if (!summary) return nullptr;
  char *out = stpcpy(summary, open);
  for (size_t i = 0; i < length; ++i) {
    const char *escape = escapeOf(text[i]);
    if (escape)
      out = stpcpy(out, escape);
    else
      *out++ = text[i];
  }
  stpcpy(stpcpy(out, ellipsis), close);
  return summary;
}

}  // namespace

ZemText ZemText_make(const char *string) {
  if (!string) string = "";
  return ZemTextUnicode::makeFromBytes(string, __func__);
}

ZemText ZemText_makeWithMaxLength(const char *bytes, uint64_t maxLength) {
  if (!bytes) return ZemTextUnicode::makeFromBytes("", __func__);
  // strnlen reads no byte at or beyond maxLength.
  return ZemTextUnicode::makeFromBytes(std::string_view(bytes, strnlen(bytes, maxLength)), __func__);
}

ZemText ZemText_makeFromData(const void *bytes, uint64_t size) {
  // Size 0 is refused here, although ZemText_makeWithMaxLength would turn it into the empty text.
  if (!bytes || size == 0 || !ZemTextUtf8::isWellFormedPrefix(static_cast<const char *>(bytes), size))
    return nullptr;
  return ZemText_makeWithMaxLength(static_cast<const char *>(bytes), size);
}

ZemText ZemText_makeFromJson(json_object *json) {
  // The type test comes first because json_object_get_string would also turn numbers and other
  // values into text.
  if (!json_object_is_type(json, json_type_string)) return nullptr;
  return ZemText_make(json_object_get_string(json));
}

ZemText ZemText_makeFromString(const char *json) { return ZemValue_makeFromString(json, ZemText_makeFromJson); }

json_object *ZemText_getJson(ZemText text) { return text ? json_object_new_string(text) : nullptr; }

char *ZemText_getString(ZemText text) { return ZemValue_printAndRelease(ZemText_getJson(text)); }

char *ZemText_getSummary(ZemText text) {
  if (ZemText_isEmpty(text)) return strdup("<code>&#0;</code>");
  if (!ZemTextUtf8::isWellFormed(text)) return codeElement(text, strlen(text), "");
  // The limit is counted in UTF-16 units but codeElement takes bytes, so the prefix supplies the
  // matching byte count.
  const ZemTextUtf8::Prefix shown = ZemTextUtf8::prefixOfUnits(text, 1024);
  return codeElement(text, shown.byteCount, shown.isWhole ? "" : "\u2026");
}

char *ZemText_format(const char *format, ...) {
  // Declared first so that it covers both vsnprintf calls: measuring and writing must use the same
  // number format, or the length could differ.
  const ZemCLocaleScope numbersInC;
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  // vsnprintf uses up the argument list it is given, so the measuring pass works on a copy and
  // leaves the original for the writing pass.
  va_copy(measuring, arguments);
  const int length = vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  // A negative length reports a formatting error and must not reach the conversion to size_t.
  char *text = length < 0 ? nullptr : static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
  if (text) vsnprintf(text, static_cast<size_t>(length) + 1, format, arguments);
  va_end(arguments);
  return text;
}

void ZemText_retain(ZemText text) { ZemRetain(text); }

void ZemText_release(ZemText text) { ZemRelease(text); }

uint64_t ZemText_byteCount(ZemText text) { return text ? strlen(text) : 0; }

bool ZemText_isEmpty(ZemText text) { return !text || text[0] == '\0'; }
