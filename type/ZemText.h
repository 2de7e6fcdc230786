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

#include <string_view>

#include "type/ZemTextCase.h"
#include "type/ZemValueType.h"
#include "type/list/ZemListHandle.h"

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
// the NUL, numbers in the C locale ("1.5" whatever the host's locale); not
// registered, the caller frees it. Null when formatting fails.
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
// without a Unicode form equals only itself. Otherwise equal as Unicode text:
// canonically equivalent sequences ("\u00e9" and "e" with a combining acute
// accent) and full-width or half-width forms and the characters they stand
// for ("\uff21" and "A") are equal; case counts.
ZEM_EXPORT bool ZemText_areEqual(ZemText a, ZemText b) noexcept;

// Ordered before, by code point after the foldings of ZemText_areEqual (not a
// language's order: "B" comes before "a"). Null sorts after every text (a text
// is less than null, null is not less than anything); a text without a
// Unicode form is neither less nor greater than any text.
ZEM_EXPORT bool ZemText_isLessThan(ZemText a, ZemText b) noexcept;

// Unless a comment says otherwise, everything below counts lengths and
// positions in UTF-16 units of the text's Unicode form, from 1; a character
// beyond the Basic Multilingual Plane counts 2. A text without a Unicode form
// has length 0 and no units. Positions that fall between the two units of such
// a character are moved to its start, so that no operation cuts it in half.
// ZemText_changeCase, and ZemText_compare where it ignores case, read the
// current locale (platform/text/ZemLocale.h) on every call. These operations
// are noexcept: should memory run out in the Unicode layer, the process ends
// rather than let an exception cross the C boundary.

ZEM_LIST_HANDLE(ZemInteger);

// Where ZemText_truncateWithEllipsis puts the ellipsis.
typedef enum : uint32_t {
  ZemTextTruncation_Beginning = 0,
  ZemTextTruncation_End = 1,
} ZemTextTruncation;

typedef enum : uint32_t {
  ZemTextComparison_Equals = 0,
  ZemTextComparison_Contains = 1,
  ZemTextComparison_BeginsWith = 2,
  ZemTextComparison_EndsWith = 3,
} ZemTextComparisonType;

// How ZemText_compare compares; passed by value.
typedef struct {
  ZemTextComparisonType type;
  uint8_t isCaseSensitive;  // bit 0 set: case-sensitive; the other bits are not read
} ZemTextComparison;

// --- More construction (new registered texts, see Ownership).

// Code points given as 32-bit values in little-endian byte order. A value
// that is no Unicode scalar value (a surrogate, above U+10FFFF) becomes "?";
// a U+0000 ends the text. No values (count 0, null) give the empty text.
ZEM_EXPORT ZemText ZemText_makeFromUtf32(const uint32_t *values, uint64_t count) noexcept;

// NUL-terminated Mac OS Roman bytes decoded; null, and bytes that cannot be
// decoded, give null.
ZEM_EXPORT ZemText ZemText_makeFromMacRoman(const char *bytes) noexcept;

// The UTF-8 form of the Unicode layer's UTF-16 text (platform/text/ZemUnicode.h),
// with U+FFFD in place of every unpaired surrogate; a U+0000 ends the text.
// The empty text when the units are too many for the Unicode layer. A C++
// function: it takes a C++ view, so it is not exported.
ZemText ZemText_makeFromCFString(std::u16string_view units) noexcept;

// The text's code points in a malloc'd array (not registered; the caller frees
// it) in the machine's byte order, their number in *count. Null, the empty
// text and a text without a Unicode form give null and a count of 0.
ZEM_EXPORT uint32_t *ZemText_getUtf32Values(ZemText text, uint64_t *count) noexcept;

// --- More measurement.

// UTF-16 units; 0 for null and for a text without a Unicode form.
ZEM_EXPORT uint64_t ZemText_length(ZemText text) noexcept;

// --- Editing. Each result is a new registered text unless it is said to be
// one of the arguments, which is then handed back unretained: a caller that
// releases results compares them with its arguments first.

// The length units from start. A start below 1 shortens the length by as much
// (the window keeps its end); what reaches past the end is cut off. Null, a
// start past the end and nothing left give the empty text.
ZEM_EXPORT ZemText ZemText_substring(ZemText text, int32_t start, int32_t length) noexcept;

// The texts in order, leaving out null entries and texts without a Unicode
// form; no texts give the empty text.
ZEM_EXPORT ZemText ZemText_append(const ZemText *texts, uint64_t count) noexcept;

// Every occurrence of find replaced, in one pass from the left, matching
// canonically equivalent sequences, case- and width-sensitive; an occurrence
// never ends inside a combining sequence, so a precomposed text and its
// decomposed form give equivalent results ("e" is not found in "é"). Null text gives
// null; null find, and a find or a non-null replacement without a Unicode form,
// give text itself. A null replacement removes the occurrences. An empty find
// and a text without a Unicode form give a copy of text.
ZEM_EXPORT ZemText ZemText_replace(ZemText text, ZemText find, ZemText replacement) noexcept;

// At most maximum units of text and the ellipsis "\u2026": the first units
// followed by the ellipsis for ZemTextTruncation_End; the last ones, preceded
// by the ellipsis for ZemTextTruncation_Beginning and followed by it for any
// other value. A text no longer than maximum, and a negative maximum, give
// text itself; null gives the empty text. A character of two units across the
// cut is left out whole, so the kept units may be one fewer than maximum.
ZEM_EXPORT ZemText ZemText_truncateWithEllipsis(ZemText text, int32_t maximum, ZemTextTruncation where) noexcept;

// insertion put before the unit at position: in front for a position of 1 or
// less, at the end for a position past the length. A null insertion gives text
// itself, a null text insertion itself; a text without a Unicode form counts as
// the empty text.
ZEM_EXPORT ZemText ZemText_insert(ZemText text, int32_t position, ZemText insertion) noexcept;

// text without the length units from start (a start below 1 shortens the
// length by as much). A start past the end or a length below 1 give a copy
// of text (the empty text for null).
ZEM_EXPORT ZemText ZemText_removeAt(ZemText text, int32_t start, int32_t length) noexcept;

// text without leading and trailing ASCII whitespace (space, tab, line feed,
// vertical tab, form feed, carriage return; no other character counts), byte by
// byte, so a text without a Unicode form is trimmed too. Null gives null.
ZEM_EXPORT ZemText ZemText_trim(ZemText text) noexcept;

// text in the case style (type/ZemTextCase.h), in the current locale; a value
// outside the enumeration gives an unchanged copy. Lower case of pure ASCII
// maps A-Z alone, whatever the locale. Null gives null; a text without a
// Unicode form gives an unchanged copy.
ZEM_EXPORT ZemText ZemText_changeCase(ZemText text, ZemTextCase textCase) noexcept;

// The parts of text between occurrences of separator (found exactly, from the
// left), in a malloc'd array of new registered texts, their number in
// *partCount. The caller frees the array after retaining or releasing the
// texts. Empty parts are left out unless includeEmptyParts, which also adds an
// empty part after a separator that ends the text. An empty separator gives
// every character as a part; the empty text gives no parts. Null text or
// separator, or either without a Unicode form, give null and leave *partCount
// as it was.
ZEM_EXPORT ZemText *ZemText_split(ZemText text, ZemText separator, bool includeEmptyParts, uint64_t *partCount) noexcept;

// --- Search. A window of the text as long as find matches when
// ZemText_areEqual calls it equal to find; windows start at every unit, so
// occurrences may overlap. Positions count from 1; 0 means none.

// The first match at or after start (a start below 1 counts as 1). An empty
// or null find gives 1; a null text 0.
ZEM_EXPORT uint64_t ZemText_findFirstOccurrence(ZemText text, ZemText find, int64_t start) noexcept;

// The last match. An empty or null find gives the length plus 1; a null text 0.
ZEM_EXPORT uint64_t ZemText_findLastOccurrence(ZemText text, ZemText find) noexcept;

// A new registered integer list of every match in rising order (empty when
// none), which the caller owns. Null or empty text or find, either without a
// Unicode form, and a text shorter than find give null.
ZEM_EXPORT ZemList_ZemInteger ZemText_findOccurrences(ZemText text, ZemText find) noexcept;

// --- More comparison.

// ZemText_isLessThan with case folded.
ZEM_EXPORT bool ZemText_isLessThanCaseInsensitive(ZemText a, ZemText b) noexcept;

// The numbers the texts read as (ZemReal_makeFromString; null reads as 0)
// are in order; false when either is NaN.
ZEM_EXPORT bool ZemText_isLessThanNumeric(ZemText a, ZemText b) noexcept;

// a equals b, contains it, begins or ends with it, as ZemText_areEqual
// compares; an empty b is contained in, begins and ends every text. Unless
// case-sensitive, both are lower-cased first (ZemText_changeCase). An unknown
// type gives false.
ZEM_EXPORT bool ZemText_compare(ZemText a, ZemText b, ZemTextComparison comparison) noexcept;
