#pragma once

// ZemText: the system's text value, a NUL-terminated UTF-8 string allocated
// with malloc and registered with the heap registry (destroy function free).
// A text never changes after it is made; operations that alter a text return
// a new one. Follows the value-type conventions of type/ZemValueType.h.
//
// Ownership: every new text is registered with no owner. A caller that keeps
// a text retains it (ZemText_retain) and releases it when done; a text made
// and never kept is disposed of by one retain followed by one release.
//
// The null pointer is a value of its own, distinct from the empty text "": its
// JSON form is JSON null, it equals only itself and sorts after every text.
//
// Unicode form: a text whose bytes are well-formed UTF-8 to the end has one;
// other bytes (which may arrive from outside: json-c does not check UTF-8)
// are kept as they are but take part in no Unicode operation.
//
// Texts are immutable and may be read from any thread; the module keeps no state.

#include <stdint.h>

#include "type/ZemValueType.h"

typedef const char *ZemText;

// --- Construction. Each result is a new registered text (see Ownership); null
// is returned where stated, and when memory runs out.

// A copy of string; null gives the empty text.
ZEM_EXPORT ZemText ZemText_make(const char *string);

// A copy of the bytes up to the first NUL, at most maxLength of them, always
// NUL-terminated; never reads beyond maxLength bytes. No bytes or a maxLength
// of 0 give the empty text.
ZEM_EXPORT ZemText ZemText_makeWithMaxLength(const char *bytes, uint64_t maxLength);

// The bytes (up to the first NUL, at most size) as a text when they are
// well-formed UTF-8; a last character cut short by the end passes. Null, size 0
// and malformed bytes (a lone continuation byte, an overlong form, a
// surrogate) give null.
ZEM_EXPORT ZemText ZemText_makeFromData(const void *bytes, uint64_t size);

// A copy of a JSON string's text; any other JSON value and null give null.
ZEM_EXPORT ZemText ZemText_makeFromJson(json_object *json);

// The text of a JSON string form ("\"a\"" gives a); a bare word, which is not
// JSON, gives null.
ZEM_EXPORT ZemText ZemText_makeFromString(const char *json);

// --- Serialisation and summary. The heap texts returned here are malloc'd for
// the caller, who frees them; they are not registered.

// A new JSON string holding the text; null gives null (JSON null).
ZEM_EXPORT json_object *ZemText_getJson(ZemText text);

// json-c's plain printing of the JSON form: the text in double quotes with
// JSON escapes ("/" too); null gives "null".
ZEM_EXPORT char *ZemText_getString(ZemText text);

// "<code>…</code>" around the text with "&" and "<" escaped as "&amp;" and
// "&lt;". A text with a Unicode form shows at most its first 1024 UTF-16 units,
// followed by "…" when it is longer (the cut never halves a character); other
// bytes are escaped byte by byte and shown whole. Null and the empty text give
// "<code>&#0;</code>".
ZEM_EXPORT char *ZemText_getSummary(ZemText text);

// printf-style formatting into a malloc'd block of exactly the needed size and
// the NUL; not registered, the caller frees it. Null when formatting fails.
ZEM_EXPORT char *ZemText_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// One owner more or less with the heap registry; null is ignored.
ZEM_EXPORT void ZemText_retain(ZemText text);
ZEM_EXPORT void ZemText_release(ZemText text);

// --- Measurement.

// Bytes before the NUL; 0 for null.
ZEM_EXPORT uint64_t ZemText_byteCount(ZemText text);

// True for null and for "".
ZEM_EXPORT bool ZemText_isEmpty(ZemText text);

// --- Comparison.

// The same pointer (both null included) is equal; one null is not; a text
// without a Unicode form equals only itself. Otherwise the code points are
// compared exactly.
ZEM_EXPORT bool ZemText_areEqual(ZemText a, ZemText b);

// Code-point order; null sorts after every text (a text is less than null,
// null is not less than anything); a text without a Unicode form is neither
// less nor greater than any text.
ZEM_EXPORT bool ZemText_isLessThan(ZemText a, ZemText b);
