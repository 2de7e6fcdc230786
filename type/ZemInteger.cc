/*
 * Implements the signed 64-bit integer type: conversion from and to JSON and text, extremes,
 * wrapping into a range, and random draws. Range arithmetic goes through unsigned 64-bit values,
 * where overflow wraps instead of being undefined, and is converted back at the end. Ranges
 * include both limits, which may be given in either order. Random draws come either from the
 * system generator or from a caller's state, which must be seeded first and advances with the
 * draws.
 */
#include "type/ZemInteger.h"

#include <math.h>
#include <stdlib.h>

#include <array>

#include "type/ZemText.h"

ZEM_MODULE_DETAILS(ZemInteger,
                   "{ \"title\" : \"Integer\", \"description\" : \"A signed 64-bit integer.\", "
                   "\"keywords\" : [ \"number\", \"signed\" ], \"version\" : \"1.0.0\" }");

namespace {

// Truncation toward zero, written out where the C++ conversion is undefined:
// NaN and values outside the range give INT64_MIN, as the processor's own
// conversion does.
ZemInteger truncateToInteger(long double number) {
  constexpr long double limit = 9223372036854775808.0L;  // 2^63
  // Written as a negated test so that NaN, for which both comparisons are false, also takes this
  // branch.
  if (!(number > -limit && number < limit)) return INT64_MIN;
  return static_cast<ZemInteger>(number);
}

// Indexed by a byte taken as unsigned.
constexpr std::array<signed char, 256> hexToDec = [] {
  // Zero-initialised, so a byte that is no hex digit reads as 0, just like '0'.
  std::array<signed char, 256> table{};
  for (int digit = 0; digit < 10; ++digit) table['0' + digit] = static_cast<signed char>(digit);
  for (int digit = 0; digit < 6; ++digit) {
    table['a' + digit] = static_cast<signed char>(10 + digit);
    table['A' + digit] = static_cast<signed char>(10 + digit);
  }
  return table;
}();

// A uniform draw below n from arc4random: values below 2^32 mod n are rejected
// so that every remainder is equally likely.
uint32_t uniformBelow(uint32_t n) {
  if (n < 2) return 0;
  // Unsigned negation gives 2^32 - n, whose remainder is 2^32 mod n. For n = 6 that is 4: draws 0
  // to 3 are rejected, and the 4294967292 left divide evenly by 6.
  const uint32_t threshold = static_cast<uint32_t>(-n) % n;
  uint32_t draw;
  do draw = arc4random();
  while (draw < threshold);
  return draw % n;
}

// Two's-complement steps in unsigned arithmetic, where signed ones could overflow.
uint64_t bits(ZemInteger value) { return static_cast<uint64_t>(value); }
ZemInteger fromBits(uint64_t value) { return static_cast<ZemInteger>(value); }

// 64 bits from two 32-bit draws of the generator.
uint64_t draw64(ZemRandomState state) {
  // The casts to 32 bits stop a negative draw from extending its sign into the upper half. Drawing
  // the high half in its own statement fixes the order, so a seed keeps giving the same sequence.
  const uint64_t high = static_cast<uint32_t>(jrand48(state));
  return high << 32 | static_cast<uint32_t>(jrand48(state));
}

}  // namespace

ZemInteger ZemInteger_makeFromJson(json_object *json) {
  if (!json) return 0;
  // Integers are taken directly, keeping all 64 bits. Other types go through their text and lose
  // the fraction toward zero: 3.9 gives 3 and -3.9 gives -3.
  if (json_object_is_type(json, json_type_int)) return json_object_get_int64(json);
  const char *text = json_object_get_string(json);
  return text ? truncateToInteger(ZemValue_readLongDouble(text)) : 0;
}

json_object *ZemInteger_getJson(ZemInteger value) { return json_object_new_int64(value); }

char *ZemInteger_getSummary(ZemInteger value) { return ZemText_format("%lld", static_cast<long long>(value)); }

ZemInteger ZemInteger_makeFromString(const char *json) {
  return ZemValue_makeFromString(json, ZemInteger_makeFromJson);
}

char *ZemInteger_getString(ZemInteger value) { return ZemValue_printAndRelease(ZemInteger_getJson(value)); }

void ZemInteger_retain(ZemInteger) {}

void ZemInteger_release(ZemInteger) {}

ZemInteger ZemInteger_min(const ZemInteger *values, uint64_t count, uint64_t *position) {
  return ZemValue_extreme(values, count, position, INT64_MAX, ZemInteger_isLessThan);
}

ZemInteger ZemInteger_max(const ZemInteger *values, uint64_t count, uint64_t *position) {
  return ZemValue_extreme(values, count, position, INT64_MIN,
                          [](ZemInteger value, ZemInteger running) { return value > running; });
}

// Wraps as if the range repeated endlessly in both directions; with limits 1 and 5, 6 becomes 1
// and 0 becomes 5.
ZemInteger ZemInteger_wrap(ZemInteger value, ZemInteger limitA, ZemInteger limitB) {
  const ZemInteger low = limitA < limitB ? limitA : limitB;
  const ZemInteger high = limitA < limitB ? limitB : limitA;
  const uint64_t width = bits(high) - bits(low) + 1;  // 0: the whole range
  if (width == 0) return value;
  // Counts the steps past the limit, starting from 0: for 7 in 1 to 5, (7 - 5 - 1) % 5 = 1, giving
  // 2. Below the range the same count runs down from high: -1 gives 4.
  if (value > high) return fromBits(bits(low) + (bits(value) - bits(high) - 1) % width);
  if (value < low) return fromBits(bits(high) - (bits(low) - bits(value) - 1) % width);
  return value;
}

ZemInteger ZemInteger_random(ZemInteger a, ZemInteger b) {
  if (a == b) return a;
  const ZemInteger low = a < b ? a : b;
  const ZemInteger high = a < b ? b : a;
  // Number of values with both ends included: 1 to 6 gives 6, and the draw then adds 0 to 5 to
  // low.
  const uint32_t n = static_cast<uint32_t>(bits(high) - bits(low) + 1);
  return fromBits(bits(low) + uniformBelow(n));
}

// Only the low 48 bits of seed are used, lowest 16 first, so seeds that differ only above bit 47
// give the same sequence.
void ZemInteger_setRandomState(ZemRandomState state, uint64_t seed) {
  state[0] = static_cast<unsigned short>(seed & 0xffff);
  state[1] = static_cast<unsigned short>(seed >> 16 & 0xffff);
  state[2] = static_cast<unsigned short>(seed >> 32 & 0xffff);
}

ZemInteger ZemInteger_randomWithState(ZemRandomState state, ZemInteger a, ZemInteger b) {
  // Returns without a draw, so the state does not advance.
  if (a == b) return a;
  const ZemInteger low = a < b ? a : b;
  const ZemInteger high = a < b ? b : a;
  const uint64_t n = bits(high) - bits(low) + 1;  // 0: the whole range
  constexpr uint64_t drawRange = uint64_t(1) << 31;
  if (n != 0 && n <= drawRange) {
    // The largest multiple of n within 2^31, so that each remainder is equally likely. For n = 6
    // it is 2147483646, which rejects the top two draws; negative draws are rejected too.
    const long limit = static_cast<long>(drawRange / n * n);
    long draw;
    do draw = jrand48(state);
    while (draw < 0 || draw >= limit);
    return fromBits(bits(low) + static_cast<uint64_t>(draw) % n);
  }
  // Must come before the remainder below, which would divide by zero; any 64-bit pattern is a
  // valid result here.
  if (n == 0) return fromBits(draw64(state));
  // Rejects the candidates below 2^64 mod n; more than half are accepted.
  const uint64_t threshold = (0 - n) % n;
  uint64_t draw;
  do draw = draw64(state);
  while (draw < threshold);
  return fromBits(bits(low) + draw % n);
}

// The cast keeps the index within 0 to 255 where char is signed.
ZemInteger ZemInteger_makeFromHexByte(char byte) { return hexToDec[static_cast<unsigned char>(byte)]; }
