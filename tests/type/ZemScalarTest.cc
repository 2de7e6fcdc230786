/*
 * Checks the scalar types boolean, integer and real: how they read JSON, write text, compare,
 * wrap, clamp, find extremes and draw random numbers. Most checks loop over a table of inputs with
 * expected results, where a NaN expectation needs its own branch because NaN equals nothing.
 * Seeded draws are compared with ReferenceGenerator, a second implementation of the generator that
 * must consume draws in step with the library's state. Lists are retained before use and released
 * at the end of the test.
 */
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <set>
#include <string>

#include "tests/support/FreedText.h"
#include "type/ZemBoolean.h"
#include "type/ZemInteger.h"
#include "type/ZemReal.h"
#include "type/list/ZemList.h"

namespace {


struct BooleanReading {
  const char *json;  // read through makeFromString
  ZemBoolean expected;
};

TEST(Boolean, ReadsJsonByFirstLetterOfStringsElseByJsonTruth) {
  // A leading n or f in either case gives 0, so "nonsense" reads as 0 for its first letter alone.
  // The other strings here give 1 unless empty, numbers give 1 unless zero, and arrays and objects
  // give 0 even when they have content.
  const BooleanReading cases[] = {
      {"\"no\"", 0}, {"\"N\"", 0}, {"\"false\"", 0}, {"\"Fx\"", 0}, {"\"nonsense\"", 0},
      {"\"yes\"", 1}, {"\"true\"", 1},
      // json-c's truth of a string is "not empty": these read as true.
      {"\"0\"", 1}, {"\"off\"", 1}, {"\"\"", 0},
      {"0", 0}, {"2", 1}, {"0.0", 0}, {"-0.5", 1}, {"true", 1}, {"false", 0},
      {"[1]", 0}, {"{\"a\":1}", 0}, {"null", 0}, {"not json", 0},
  };
  for (const BooleanReading &reading : cases)
    EXPECT_EQ(ZemBoolean_makeFromString(reading.json), reading.expected) << reading.json;
  // A null object and null text are accepted and read as 0.
  EXPECT_EQ(ZemBoolean_makeFromJson(nullptr), 0u);
  EXPECT_EQ(ZemBoolean_makeFromString(nullptr), 0u);
}

TEST(Boolean, EveryNonzeroValueWritesTrue) {
  // ZemBoolean is wider than 32 bits. 1 << 32 has its low 32 bits clear, so narrowing it to an int
  // on the way to text would turn it into "false".
  for (ZemBoolean value : {ZemBoolean(1), ZemBoolean(2), ZemBoolean(1) << 32, ~ZemBoolean(0)}) {
    EXPECT_EQ(freedText(ZemBoolean_getString(value)), "true") << value;
    EXPECT_EQ(freedText(ZemBoolean_getSummary(value)), "true") << value;
  }
  EXPECT_EQ(freedText(ZemBoolean_getString(0)), "false");
  EXPECT_EQ(freedText(ZemBoolean_getSummary(0)), "false");
}

TEST(Boolean, ComparesBitsForEqualityAndTruthForOrder) {
  // 1 and 2 are both true but differ in bits, so they are unequal although neither is less than
  // the other. Code that takes "not less either way" for equality gets another answer than
  // areEqual.
  EXPECT_FALSE(ZemBoolean_areEqual(1, 2));
  EXPECT_TRUE(ZemBoolean_areEqual(2, 2));
  EXPECT_FALSE(ZemBoolean_isLessThan(1, 2));
  EXPECT_FALSE(ZemBoolean_isLessThan(2, 1));
  EXPECT_TRUE(ZemBoolean_isLessThan(0, 2));
  EXPECT_FALSE(ZemBoolean_isLessThan(0, 0));
}

TEST(Boolean, AllowedValuesAreFalseThenTrue) {
  ZemList_ZemBoolean values = ZemBoolean_getAllowedValues();
  // The retain is paired with the release below and keeps the list alive between them. Positions
  // in the list count from 1.
  ZemList_ZemBoolean_retain(values);
  ASSERT_EQ(ZemListGetCount_ZemBoolean(values), 2u);
  EXPECT_EQ(ZemListGetValue_ZemBoolean(values, 1), 0u);
  EXPECT_EQ(ZemListGetValue_ZemBoolean(values, 2), 1u);
  ZemList_ZemBoolean_release(values);
}

struct IntegerReading {
  const char *json;
  ZemInteger expected;
};

TEST(Integer, ReadsIntegersExactlyAndOtherJsonAsTruncatedNumberText) {
  // JSON integers keep full precision: INT64_MAX would become 2^63 if it passed through a double.
  // Other values go by the number at the start of their text, cut towards zero, so 3.9 gives 3,
  // -3.9 gives -3, "42abc" gives 42, and true, which starts with no number, gives 0.
  const IntegerReading cases[] = {
      {"42", 42}, {"-7", -7}, {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
      {"3.9", 3}, {"-3.9", -3}, {"\"42abc\"", 42}, {"\" 12\"", 12}, {"\"abc\"", 0}, {"true", 0},
      {"[5]", 0}, {"null", 0}, {"not json", 0},
      // strtold reads hexadecimal text too.
      {"\"0x1A\"", 26},
      // json-c stops at the end of the first value.
      {"12 apples", 12},
      // Beyond the 64-bit range, and NaN, the conversion gives the lowest integer.
      {"1e30", INT64_MIN}, {"-1e30", INT64_MIN}, {"\"nan\"", INT64_MIN}, {"\"9223372036854775808\"", INT64_MIN},
  };
  for (const IntegerReading &reading : cases)
    EXPECT_EQ(ZemInteger_makeFromString(reading.json), reading.expected) << reading.json;
  EXPECT_EQ(ZemInteger_makeFromJson(nullptr), 0);
}

TEST(Integer, WritesDecimalDigits) {
  // INT64_MIN has no positive counterpart in 64 bits, so its digits cannot be had by negating the
  // value first.
  EXPECT_EQ(freedText(ZemInteger_getString(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(freedText(ZemInteger_getSummary(INT64_MAX)), "9223372036854775807");
  EXPECT_EQ(freedText(ZemInteger_getSummary(-5)), "-5");
}

struct IntegerWrap {
  ZemInteger value, limitA, limitB, expected;
};

TEST(Integer, WrapsIntoTheClosedIntervalOfItsLimitsInEitherOrder) {
  // A full period and more on both sides of [1, 5].
  for (ZemInteger value = -11; value <= 16; ++value) {
    // C++ % keeps the sign of the dividend, hence the added 5 and the second %. For -11: -12 % 5
    // is -2, plus 5 is 3, and plus 1 gives 4.
    const ZemInteger expected = ((value - 1) % 5 + 5) % 5 + 1;
    EXPECT_EQ(ZemInteger_wrap(value, 1, 5), expected) << value;
    EXPECT_EQ(ZemInteger_wrap(value, 5, 1), expected) << value;
  }
  // These rows reach the edges of 64-bit arithmetic. The period counts both limits: it is 1 for 3
  // to 3, 2^63 for 0 to INT64_MAX, where INT64_MIN + 2^63 is 0, and 2^64 for the whole range,
  // which no 64-bit integer holds.
  const IntegerWrap cases[] = {
      {7, 3, 3, 3},
      {INT64_MAX, INT64_MIN, INT64_MAX, INT64_MAX},  // the whole range
      {INT64_MIN, 0, INT64_MAX, 0},                  // width 2^63
      {INT64_MAX, INT64_MIN, -1, -1},
      {INT64_MIN, INT64_MAX - 1, INT64_MAX, INT64_MAX - 1},
  };
  for (const IntegerWrap &wrap : cases)
    EXPECT_EQ(ZemInteger_wrap(wrap.value, wrap.limitA, wrap.limitB), wrap.expected) << wrap.value;
}

TEST(Integer, HexBytesGiveDigitValuesAndOtherBytesZero) {
  // A result of 0 stands for the digit '0' as well as for a byte that is no hex digit, so callers
  // cannot tell them apart. '\xff' is negative where char is signed.
  const std::pair<char, ZemInteger> cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'F', 15},
                                               {'g', 0}, {' ', 0}, {'\xff', 0}, {'\0', 0}};
  for (auto [byte, expected] : cases) EXPECT_EQ(ZemInteger_makeFromHexByte(byte), expected) << int(byte);
}

template <typename Value>
struct Extreme {
  std::vector<Value> values;
  Value expected;
  // Counted from 1; 0 means that no item beat the starting value of the search.
  uint64_t position;
};

TEST(Extremes, KeepTheFirstOfTiesAndSkipNaN) {
  // The search starts from INT64_MAX and replaces it on a strictly smaller item. In {3, 1, 1} the
  // second item wins and the equal third does not replace it; a list of INT64_MAX alone never
  // beats the start, so its position is 0. An empty list gives 0, not the start value.
  const Extreme<ZemInteger> integerMins[] = {
      {{}, 0, 0}, {{3, 1, 1}, 1, 2}, {{4}, 4, 1}, {{INT64_MAX, INT64_MAX}, INT64_MAX, 0}};
  for (const auto &extreme : integerMins) {
    // 99 is no valid answer for these lists, so a call that leaves the position unset fails.
    uint64_t position = 99;
    EXPECT_EQ(ZemInteger_min(extreme.values.data(), extreme.values.size(), &position), extreme.expected);
    EXPECT_EQ(position, extreme.position);
  }
  const Extreme<ZemInteger> integerMaxes[] = {{{}, 0, 0}, {{2, 5, 5}, 5, 2}, {{INT64_MIN}, INT64_MIN, 0}};
  for (const auto &extreme : integerMaxes) {
    uint64_t position = 99;
    EXPECT_EQ(ZemInteger_max(extreme.values.data(), extreme.values.size(), &position), extreme.expected);
    EXPECT_EQ(position, extreme.position);
  }
  // The start is DBL_MAX, so INFINITY is not smaller and leaves DBL_MAX with position 0. NaN is
  // passed over because comparisons with it are false, yet it still counts in the position: 1 is
  // the third item of {NAN, 2, 1}.
  const Extreme<ZemReal> realMins[] = {
      {{}, 0, 0}, {{NAN, 2, 1}, 1, 3}, {{INFINITY, INFINITY}, DBL_MAX, 0}, {{NAN}, DBL_MAX, 0}, {{-INFINITY}, -INFINITY, 1}};
  for (const auto &extreme : realMins) {
    uint64_t position = 99;
    EXPECT_EQ(ZemReal_min(extreme.values.data(), extreme.values.size(), &position), extreme.expected);
    EXPECT_EQ(position, extreme.position);
  }
  const Extreme<ZemReal> realMaxes[] = {{{NAN, 2}, 2, 2}, {{1, 3, 3}, 3, 2}, {{-INFINITY}, -DBL_MAX, 0}};
  for (const auto &extreme : realMaxes) {
    uint64_t position = 99;
    EXPECT_EQ(ZemReal_max(extreme.values.data(), extreme.values.size(), &position), extreme.expected);
    EXPECT_EQ(position, extreme.position);
  }
}

struct RealReading {
  const char *json;
  ZemReal expected;  // NaN: expect NaN
};

TEST(Real, ReadsNumbersAndNumberTextIncludingNonFiniteWords) {
  // -9007199254740993 is -(2^53 + 1), which a double cannot hold, so it rounds to -2^53. Text too
  // large for a double, such as "1e400", becomes infinity, while text without a number gives 0.
  const RealReading cases[] = {
      {"1.5", 1.5}, {"2", 2}, {"-9007199254740993", -9007199254740992.0},
      // json-c holds integers above INT64_MAX as unsigned.
      {"10000000000000000000", 1e19}, {"18446744073709551615", 18446744073709551615.0},
      {"-9223372036854775808", -9223372036854775808.0},
      {"\"nan\"", NAN}, {"\"NaN\"", NAN}, {"\"inf\"", INFINITY}, {"\"-INF\"", -INFINITY},
      {"\"infinity\"", INFINITY}, {"\"3.25xyz\"", 3.25}, {"\"1e400\"", INFINITY}, {"\"abc\"", 0},
      {"true", 0}, {"null", 0}, {"not json", 0}, {"[1.5]", 0},
  };
  for (const RealReading &reading : cases) {
    const ZemReal value = ZemReal_makeFromString(reading.json);
    if (isnan(reading.expected))
      EXPECT_TRUE(isnan(value)) << reading.json;
    else
      EXPECT_EQ(value, reading.expected) << reading.json;
  }
  EXPECT_EQ(ZemReal_makeFromJson(nullptr), 0);
}

TEST(Real, ListsReadIntegersBeyondInt64) {
  const ZemList_ZemReal list = ZemList_ZemReal_makeFromString("[10000000000000000000, 9223372036854775807, -3]");
  ZemList_ZemReal_retain(list);
  ASSERT_EQ(ZemListGetCount_ZemReal(list), 3u);
  // 1e19 lies above INT64_MAX, so list items must not pass through a signed 64-bit integer on
  // their way to a real.
  EXPECT_EQ(ZemListGetValue_ZemReal(list, 1), 1e19);
  EXPECT_EQ(ZemListGetValue_ZemReal(list, 2), 9223372036854775807.0);
  EXPECT_EQ(ZemListGetValue_ZemReal(list, 3), -3);
  ZemList_ZemReal_release(list);
}

TEST(Real, NonFiniteValuesWriteWordsThatReadBack) {
  // JSON has no literals for these values, so they are written as strings, and the quotes are part
  // of the expected text.
  const std::pair<ZemReal, const char *> cases[] = {{NAN, "\"nan\""}, {INFINITY, "\"inf\""}, {-INFINITY, "\"-inf\""}};
  for (auto [value, text] : cases) {
    EXPECT_EQ(freedText(ZemReal_getString(value)), text);
    json_object *json = ZemReal_getJson(value);
    const ZemReal back = ZemReal_makeFromJson(json);
    // The object is released once it has been read; back is a plain number and stays usable.
    json_object_put(json);
    EXPECT_TRUE(isnan(value) ? isnan(back) : back == value) << text;
  }
  // json-c prints doubles with %.17g and marks integral ones with ".0".
  EXPECT_EQ(freedText(ZemReal_getString(0.1)), "0.10000000000000001");
  EXPECT_EQ(freedText(ZemReal_getString(2)), "2.0");
  EXPECT_EQ(freedText(ZemReal_getSummary(0.1)), "0.1");
  EXPECT_EQ(freedText(ZemReal_getSummary(1e20)), "1e+20");
}

struct RealPair {
  ZemReal a, b;
  bool expected;
};

TEST(Real, EqualityIsTolerantForFiniteValuesAndExactForInfinities) {
  const RealPair cases[] = {
      {1, 1.000009, true}, {1, 1.00002, false}, {0, 0.00001, true},  // the bound is included
      {NAN, NAN, false},   {NAN, 1, false},     {INFINITY, INFINITY, true},
      {INFINITY, 1e308, false}, {-INFINITY, INFINITY, false}, {-INFINITY, -INFINITY, true},
  };
  // Both argument orders must agree. Infinities need the exact comparison because INFINITY -
  // INFINITY is NaN, which lies within no tolerance.
  for (const RealPair &pair : cases) {
    EXPECT_EQ(ZemReal_areEqual(pair.a, pair.b), pair.expected) << pair.a << " " << pair.b;
    EXPECT_EQ(ZemReal_areEqual(pair.b, pair.a), pair.expected) << pair.b << " " << pair.a;
  }
  // Here expected means a < b. NaN is unordered, so both rows with it are false.
  const RealPair orders[] = {{1, 2, true}, {2, 1, false}, {NAN, 1, false}, {1, NAN, false}, {-INFINITY, 1, true}};
  for (const RealPair &pair : orders) EXPECT_EQ(ZemReal_isLessThan(pair.a, pair.b), pair.expected);
}

struct RealOfThree {
  ZemReal value, first, second, expected;  // NaN: expect NaN
};

TEST(Real, ClampHoldsValuesBetweenLimitsInEitherOrder) {
  // NaN goes to the smaller limit whichever way the limits are given, so a clamped result is a
  // number if the limits are.
  const RealOfThree cases[] = {{NAN, 0, 1, 0}, {NAN, 1, 0, 0}, {5, 1, 0, 1}, {-1, 0, 1, 0}, {0.5, 1, 0, 0.5}};
  for (const RealOfThree &clamp : cases)
    EXPECT_EQ(ZemReal_clamp(clamp.value, clamp.first, clamp.second), clamp.expected) << clamp.value;
}

TEST(Real, WrapFoldsOutsideValuesOverThePeriod) {
  // Values inside the interval, both limits included, stay as they are: 1 in 0 to 1 remains 1. The
  // period is the width, without the integers' extra 1: 7 in 2 to 4 is 5 above the minimum, 5 mod
  // 2 is 1, giving 3. A whole period above lands on the minimum (2 gives 0), a whole period below
  // on the maximum (-1 gives 1).
  const RealOfThree cases[] = {
      {1.5, 0, 1, 0.5}, {2, 0, 1, 0}, {-1, 0, 1, 1}, {-0.25, 0, 1, 0.75}, {0.5, 0, 1, 0.5}, {1, 0, 1, 1},
      {7, 2, 4, 3}, {NAN, 0, 1, NAN},
      // An interval of one point: outside values come to its minimum, not NaN.
      {3, 2, 2, 2}, {1, 2, 2, 2}, {2, 2, 2, 2},
  };
  for (const RealOfThree &wrap : cases) {
    const ZemReal value = ZemReal_wrap(wrap.value, wrap.first, wrap.second);
    if (isnan(wrap.expected))
      EXPECT_TRUE(isnan(value));
    else
      EXPECT_EQ(value, wrap.expected) << wrap.value << " in " << wrap.first << ", " << wrap.second;
  }
}

TEST(Real, AverageOfNoItemsIsZero) {
  // A null list counts as empty, which avoids dividing by a count of 0.
  EXPECT_EQ(ZemReal_average(nullptr), 0);
  ZemList_ZemReal list = ZemList_ZemReal_makeFromString("[]");
  ZemList_ZemReal_retain(list);
  EXPECT_EQ(ZemReal_average(list), 0);
  ZemListAppendValue_ZemReal(list, 1);
  ZemListAppendValue_ZemReal(list, 2);
  ZemListAppendValue_ZemReal(list, 4);
  EXPECT_DOUBLE_EQ(ZemReal_average(list), 7.0 / 3);
  ZemList_ZemReal_release(list);
}

// jrand48 by its definition: x = (0x5DEECE66D x + 11) mod 2^48, result the
// top 32 bits as a signed value.
class ReferenceGenerator {
 public:
  explicit ReferenceGenerator(uint64_t seed) : state(seed & 0xffffffffffff) {}
  int32_t next() {
    // The product may overflow 64 bits, but unsigned arithmetic wraps modulo 2^64, a multiple of
    // 2^48, so the low 48 bits that are kept remain right.
    state = (0x5DEECE66Dull * state + 11) & 0xffffffffffff;
    return static_cast<int32_t>(static_cast<uint32_t>(state >> 16));
  }
  // The first draw in [0, limit).
  int64_t below(int64_t limit) {
    int64_t draw;
    // Draws outside the range are thrown away, not folded in, and each one still advances the
    // state. The limit must be positive or the loop does not end; it is 64 bits wide because 2^31
    // does not fit an int32_t.
    do draw = next();
    while (draw < 0 || draw >= limit);
    return draw;
  }

 private:
  uint64_t state;
};

TEST(Random, SeedingTakesTheLow48BitsWordByWord) {
  ZemRandomState state;
  // The low word comes first: 5, then 3, then 1. The bit at 2^48 lies outside the state and is
  // dropped.
  ZemInteger_setRandomState(state, (1ull << 48) + (1ull << 32) + (3ull << 16) + 5);
  EXPECT_EQ(state[0], 5);
  EXPECT_EQ(state[1], 3);
  EXPECT_EQ(state[2], 1);
}

TEST(Random, SeededIntegersAndRealsFollowTheGeneratorsDefinition) {
  const uint64_t seed = 0x123456789abcull;
  ZemRandomState state;
  ZemInteger_setRandomState(state, seed);
  ReferenceGenerator reference(seed);
  for (int i = 0; i < 50; ++i) {
    // Range 5: limit = (2^31 div 5) * 5.
    EXPECT_EQ(ZemInteger_randomWithState(state, 7, 3), 3 + reference.below(2147483645) % 5) << i;
    // Dividing by 2^31 - 1 makes both limits reachable: draw 0 gives 1 and the largest draw gives
    // 2 + 1 = 3.
    EXPECT_EQ(ZemReal_randomWithState(state, 1, 3), reference.below(2147483648) / 2147483647.0 * 2 + 1) << i;
  }
  // Equal limits draw nothing.
  EXPECT_EQ(ZemInteger_randomWithState(state, 9, 9), 9);
  // This match also proves that the equal limits above left the state alone. With two values
  // nothing is rejected beyond negative draws, as 2 divides 2^31.
  EXPECT_EQ(ZemInteger_randomWithState(state, 0, 1), reference.below(2147483648) % 2);
}

TEST(Random, SeededDrawsOverRangesBeyond31BitsEndInsideTheRange) {
  ZemRandomState state, twin;
  ZemInteger_setRandomState(state, 77);
  // The twin receives the same seed but swapped limits, so matching values show that the order of
  // limits changes neither the result nor the number of draws.
  ZemInteger_setRandomState(twin, 77);
  const ZemInteger wide = ZemInteger(1) << 40;
  for (int i = 0; i < 200; ++i) {
    // The whole range has 2^64 values, a count that wraps to 0 in 64 bits.
    const ZemInteger whole = ZemInteger_randomWithState(state, INT64_MIN, INT64_MAX);
    EXPECT_EQ(whole, ZemInteger_randomWithState(twin, INT64_MAX, INT64_MIN));
    const ZemInteger value = ZemInteger_randomWithState(state, -wide, wide);
    EXPECT_GE(value, -wide);
    EXPECT_LE(value, wide);
    EXPECT_EQ(value, ZemInteger_randomWithState(twin, wide, -wide));
  }
}

TEST(Random, UnseededIntegersCoverTheirRange) {
  EXPECT_EQ(ZemInteger_random(5, 5), 5);
  std::set<ZemInteger> seen;
  for (int i = 0; i < 1000; ++i) {
    const ZemInteger value = ZemInteger_random(7, 3);
    ASSERT_GE(value, 3);
    ASSERT_LE(value, 7);
    seen.insert(value);
  }
  // With 1000 draws over five values, the chance of missing one is vanishingly small, so this does
  // not fail by bad luck in practice.
  EXPECT_EQ(seen.size(), 5u);
  // The draw covers (size mod 2^32) values: exactly 2^32 values give the low end.
  EXPECT_EQ(ZemInteger_random(10, 10 + 4294967295ll), 10);
  const ZemInteger whole = ZemInteger_random(INT64_MIN, INT64_MAX);
  // The result stays within the lowest 2^32 values of the range, so the unseeded draw does not
  // spread over wide ranges.
  EXPECT_LT(whole, INT64_MIN + 4294967296ll);
  for (int i = 0; i < 100; ++i) {
    const ZemReal real = ZemReal_random(2, 1);
    EXPECT_GE(real, 1);
    EXPECT_LE(real, 2);
  }
}

}  // namespace
