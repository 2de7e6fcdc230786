/*
 * Builds a compile-time table with one row of function pointers per data type and finds rows by
 * type index. The templates wrap each type's own functions, which take values, in functions that
 * take slots, so that port code can handle a slot without knowing its type. Plain values are
 * copied as bytes, while images and lists also need their references counted.
 */
#include "composition/QuabexValues.h"

#include <string.h>

#include "composition/QuabexGraph.h"
#include "type/ZemBlendMode.h"
#include "type/ZemBlurShape.h"
#include "type/ZemBoolean.h"
#include "type/ZemImage.h"
#include "type/ZemImageJson.h"
#include "type/ZemInteger.h"
#include "type/ZemReal.h"
#include "type/ZemSizingMode.h"
#include "type/list/ZemList.h"

namespace Quabex {
namespace {

template <typename T>
T valueIn(const void *slot) {
  return *static_cast<const T *>(slot);
}

// The operations of T, from its type's functions.
template <typename T, T (*make)(const char *), char *(*toString)(T), char *(*toInterprocessString)(T),
          char *(*summary)(T)>
constexpr ValueType valueTypeOf() {
  // The type's functions come in as template arguments, so the lambdas capture nothing and convert
  // to plain function pointers. Retain and release stay null here: callers check
  // isReferenceCounted before using them.
  return {
      sizeof(T),
      false,
      [](void *slot, const char *text) { *static_cast<T *>(slot) = make(text); },
      [](const void *slot) { return toString(valueIn<T>(slot)); },
      [](const void *slot) { return toInterprocessString(valueIn<T>(slot)); },
      [](const void *slot) { return summary(valueIn<T>(slot)); },
      nullptr,
      nullptr,
  };
}

template <typename T, T (*make)(const char *), char *(*toString)(T), char *(*summary)(T)>
constexpr ValueType plainValueTypeOf() {
  // toString is passed twice because the interprocess text of these types is their ordinary text.
  return valueTypeOf<T, make, toString, toString, summary>();
}

// A type whose slot holds a reference.
template <typename T, T (*make)(const char *), char *(*toString)(T), char *(*toInterprocessString)(T),
          char *(*summary)(T), void (*retainValue)(T), void (*releaseValue)(T)>
constexpr ValueType countedValueTypeOf() {
  ValueType type = valueTypeOf<T, make, toString, toInterprocessString, summary>();
  type.isReferenceCounted = true;
  type.retain = [](const void *slot) { retainValue(valueIn<T>(slot)); };
  type.release = [](const void *slot) { releaseValue(valueIn<T>(slot)); };
  return type;
}

// A row's position is its type index: images are 0, reals 1, lists of reals 2. The assertion below
// checks the number of rows, so their order has to be kept by hand when a type is added or moved.
constexpr ValueType types[] = {
    countedValueTypeOf<ZemImage, ZemImage_makeFromOutsideString, ZemImage_getString, ZemImage_getInterprocessString,
                       ZemImage_getSummary, ZemImage_retain, ZemImage_release>(),
    plainValueTypeOf<ZemReal, ZemReal_makeFromString, ZemReal_getString, ZemReal_getSummary>(),
    countedValueTypeOf<ZemList_ZemReal, ZemList_ZemReal_makeFromString, ZemList_ZemReal_getString,
                       ZemList_ZemReal_getString, ZemList_ZemReal_getSummary, ZemList_ZemReal_retain,
                       ZemList_ZemReal_release>(),
    plainValueTypeOf<ZemBlurShape, ZemBlurShape_makeFromString, ZemBlurShape_getString, ZemBlurShape_getSummary>(),
    plainValueTypeOf<ZemBoolean, ZemBoolean_makeFromString, ZemBoolean_getString, ZemBoolean_getSummary>(),
    plainValueTypeOf<ZemInteger, ZemInteger_makeFromString, ZemInteger_getString, ZemInteger_getSummary>(),
    plainValueTypeOf<ZemSizingMode, ZemSizingMode_makeFromString, ZemSizingMode_getString, ZemSizingMode_getSummary>(),
    plainValueTypeOf<ZemBlendMode, ZemBlendMode_makeFromString, ZemBlendMode_getString, ZemBlendMode_getSummary>(),
};
static_assert(sizeof(types) / sizeof(types[0]) == eventType, "one row per data type, in type-index order");

}  // namespace

const ValueType *valueType(ZemCompositionTypeIndex typeIndex) {
  // With eight rows, index 7 is the last that gives a row; eventType itself gives null.
  return typeIndex < eventType ? &types[typeIndex] : nullptr;
}

void copyValue(const ValueType &type, void *to, const void *from) {
  if (!type.isReferenceCounted) {
    memcpy(to, from, type.slotSize);
    return;
  }
  // The slot copied to must already hold a valid reference, since this one is released at the end.
  // It is read before memcpy overwrites it.
  void *kept = *static_cast<void **>(to);
  memcpy(to, from, type.slotSize);
  type.retain(to);
  type.release(&kept);
}

}  // namespace Quabex
