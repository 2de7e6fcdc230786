// The text type's comparisons and searches: both compare as Unicode text, with
// canonical equivalence and width folding (platform/text/ZemUnicodeCompare.h).

#include <algorithm>

#include "platform/text/ZemUnicodeCompare.h"
#include "type/ZemReal.h"
#include "type/ZemText.h"
#include "type/ZemTextUnicode.h"
#include "type/list/ZemList.h"

using ZemTextUnicode::unitsOf;
using ZemUnicodeCompare::Case;

namespace {

bool unitsAreEqual(std::u16string_view a, std::u16string_view b) {
  return a == b || ZemUnicodeCompare::compare(a, b, Case::sensitive) == 0;
}

bool isLessThan(ZemText a, ZemText b, Case sensitivity) {
  if (!a || !b) return a && !b;
  const std::optional<std::u16string> unitsA = unitsOf(a), unitsB = unitsOf(b);
  return unitsA && unitsB && ZemUnicodeCompare::compare(*unitsA, *unitsB, sensitivity) < 0;
}

// The 1-based positions of the windows of text that equal find, from the
// first window at or after start to the last one, or from the last one down
// when backwards; visit(position) returns false to stop.
template <typename Visit>
void visitMatches(std::u16string_view text, std::u16string_view find, int64_t start, bool backwards, Visit visit) {
  if (text.size() < find.size()) return;
  const int64_t last = static_cast<int64_t>(text.size() - find.size()) + 1;
  const int64_t first = std::max<int64_t>(start, 1);
  for (int64_t i = backwards ? last : first; backwards ? i >= first : i <= last; i += backwards ? -1 : 1)
    if (unitsAreEqual(text.substr(static_cast<size_t>(i - 1), find.size()), find) && !visit(static_cast<uint64_t>(i)))
      return;
}

// The first or last match of find in text; 0 for none, and when either has
// no Unicode form.
uint64_t findOne(ZemText text, ZemText find, int64_t start, bool backwards) {
  const std::optional<std::u16string> units = unitsOf(text), findUnits = unitsOf(find);
  uint64_t found = 0;
  if (units && findUnits)
    visitMatches(*units, *findUnits, start, backwards, [&](uint64_t position) {
      found = position;
      return false;
    });
  return found;
}

// Types 2 and 3 of ZemText_compare: the window of b's length at the start or
// the end of a, cut as ZemText_substring cuts it, equals b.
bool hasAtEnd(ZemText a, ZemText b, bool atEnd) {
  if (ZemText_isEmpty(b)) return true;
  const std::optional<std::u16string> unitsB = unitsOf(b);
  if (!unitsB) return false;
  const std::u16string unitsA = ZemTextUnicode::unitsOrNone(a);
  const int64_t length = static_cast<int64_t>(unitsB->size());
  const int64_t start = atEnd ? static_cast<int64_t>(unitsA.size()) - length + 1 : 1;
  const auto [first, end] = ZemTextUnicode::substringRange(unitsA, start, length);
  return unitsAreEqual(std::u16string_view(unitsA).substr(first, end - first), *unitsB);
}

}  // namespace

bool ZemText_areEqual(ZemText a, ZemText b) noexcept {
  if (a == b) return true;
  if (!a || !b) return false;
  const std::optional<std::u16string> unitsA = unitsOf(a), unitsB = unitsOf(b);
  return unitsA && unitsB && unitsAreEqual(*unitsA, *unitsB);
}

bool ZemText_isLessThan(ZemText a, ZemText b) noexcept { return isLessThan(a, b, Case::sensitive); }

bool ZemText_isLessThanCaseInsensitive(ZemText a, ZemText b) noexcept { return isLessThan(a, b, Case::insensitive); }

bool ZemText_isLessThanNumeric(ZemText a, ZemText b) noexcept {
  // A comparison with NaN is false by itself.
  return ZemReal_makeFromString(a) < ZemReal_makeFromString(b);
}

bool ZemText_compare(ZemText a, ZemText b, ZemTextComparison comparison) noexcept {
  const bool isCaseSensitive = comparison.isCaseSensitive & 1;
  if (!isCaseSensitive) {
    a = ZemText_changeCase(a, ZemTextCase_Lower);
    b = ZemText_changeCase(b, ZemTextCase_Lower);
  }
  bool result = false;
  switch (comparison.type) {
    case ZemTextComparison_Equals: result = ZemText_areEqual(a, b); break;
    case ZemTextComparison_Contains: result = ZemText_findFirstOccurrence(a, b, 1) != 0; break;
    case ZemTextComparison_BeginsWith: result = hasAtEnd(a, b, false); break;
    case ZemTextComparison_EndsWith: result = hasAtEnd(a, b, true); break;
  }
  if (!isCaseSensitive) {
    ZemTextUnicode::dispose(a);
    ZemTextUnicode::dispose(b);
  }
  return result;
}

uint64_t ZemText_findFirstOccurrence(ZemText text, ZemText find, int64_t start) noexcept {
  if (ZemText_isEmpty(find)) return 1;
  return findOne(text, find, start, false);
}

uint64_t ZemText_findLastOccurrence(ZemText text, ZemText find) noexcept {
  if (ZemText_isEmpty(find)) return ZemText_length(text) + 1;
  return findOne(text, find, 1, true);
}

ZemList_ZemInteger ZemText_findOccurrences(ZemText text, ZemText find) noexcept {
  if (ZemText_isEmpty(text) || ZemText_isEmpty(find)) return nullptr;
  const std::optional<std::u16string> units = unitsOf(text), findUnits = unitsOf(find);
  if (!units || !findUnits || units->size() < findUnits->size()) return nullptr;
  ZemList_ZemInteger positions = ZemListCreate_ZemInteger();
  visitMatches(*units, *findUnits, 1, false, [&](uint64_t position) {
    ZemListAppendValue_ZemInteger(positions, static_cast<ZemInteger>(position));
    return true;
  });
  return positions;
}
