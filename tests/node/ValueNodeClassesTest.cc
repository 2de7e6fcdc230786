// The value and event node classes, called as the composition calls them.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <math.h>

#include <limits>
#include <string>
#include <vector>

#include "node/zem.data.share.ZemReal.h"
#include "node/zem.event.spinOffEvent2.h"
#include "node/zem.image.get.size.h"
#include "node/zem.in.5.image.time.BlurRadius.BlurQuality.ImageScale.ZemImage.ZemReal.ZemReal.ZemReal.ZemReal.h"
#include "node/zem.list.make.2.ZemReal.h"
#include "node/zem.math.multiply.ZemReal.h"
#include "node/zem.math.round.h"
#include "node/zem.type.integer.real.h"
#include "platform/heap/ZemHeap.h"

namespace {

// The returned list already carries one retain, so whoever calls this must release it once. No
// items give an empty list, not a null one.
ZemList_ZemReal listOf(std::vector<ZemReal> items) {
  ZemList_ZemReal list = ZemListCreate_ZemReal();
  for (ZemReal item : items) ZemListAppendValue_ZemReal(list, item);
  ZemList_ZemReal_retain(list);
  return list;
}

TEST(ValueNodeClasses, MultiplyTakesTheProductOfTheItemsAndOneForNone) {
  struct Case {
    std::vector<ZemReal> items;
    ZemReal product;
  };
  // The factors and products are exact in binary, so plain equality holds: 3 * -2 * 0.25 is
  // exactly -1.5. The empty list expects 1, the neutral factor.
  for (const Case &c : std::vector<Case>{{{2, 0.5}, 1}, {{}, 1}, {{3, -2, 0.25}, -1.5}, {{7}, 7}}) {
    ZemList_ZemReal list = listOf(c.items);
    ZemReal product = 0;
    zem_math_multiply_ZemReal__nodeEvent(list, &product);
    EXPECT_EQ(product, c.product) << c.items.size() << " items";
    ZemList_ZemReal_release(list);
  }
  // A null list counts as an empty one. Starting from 0 makes a call that writes nothing fail.
  ZemReal product = 0;
  zem_math_multiply_ZemReal__nodeEvent(nullptr, &product);
  EXPECT_EQ(product, 1);
}

TEST(ValueNodeClasses, RoundGoesHalfwayAwayFromZeroAndKeepsOutOfRangeValuesDefined) {
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    ZemReal real;
    ZemInteger rounded;
  };
  // Doubles near 1e15 lie 0.125 apart, so 1e15 + 0.5 is a true halfway case and goes up to ...001.
  // 2^63 is one more than INT64_MAX and is clamped to it, while -2^63 is exactly INT64_MIN. NaN
  // gives 0.
  const Case cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {2.4999, 2},
      {0.0, 0},
      {-0.4, 0},
      {1e15 + 0.5, 1000000000000001},
      {NAN, 0},
      {infinity, INT64_MAX},
      {-infinity, INT64_MIN},
      {1e300, INT64_MAX},
      {-1e300, INT64_MIN},
      {9223372036854775808.0, INT64_MAX},
      {-9223372036854775808.0, INT64_MIN},
      {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
  };
  for (const Case &c : cases) {
    // No case expects 12345, so an output left unwritten shows up.
    ZemInteger rounded = 12345;
    zem_math_round__nodeEvent(c.real, &rounded);
    EXPECT_EQ(rounded, c.rounded) << c.real;
  }
}

TEST(ValueNodeClasses, MakeListGivesANewUnretainedListEachTime) {
  const size_t live = ZemHeap_getLiveCount();
  ZemList_ZemReal first = nullptr, second = nullptr;
  bool listEvent = false;
  zem_list_make_2_ZemReal__nodeEvent(1, false, 2, false, &first, &listEvent);
  zem_list_make_2_ZemReal__nodeEvent(1, false, 2, false, &second, &listEvent);
  EXPECT_NE(first, second);
  EXPECT_FALSE(listEvent);
  // List positions start at 1, not 0.
  ASSERT_EQ(ZemListGetCount_ZemReal(first), 2u);
  EXPECT_EQ(ZemListGetValue_ZemReal(first, 1), 1);
  EXPECT_EQ(ZemListGetValue_ZemReal(first, 2), 2);
  EXPECT_EQ(ZemHeap_getLiveCount(), live + 2);
  // A new list has no holder yet, so it takes a retain and then a release to free it. The live
  // count, compared with its value at the start, shows that both lists are gone.
  ZemList_ZemReal_retain(first);
  ZemList_ZemReal_release(first);
  ZemList_ZemReal_retain(second);
  ZemList_ZemReal_release(second);
  EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST(ValueNodeClasses, ShareAndConvertPassValuesOnUnchanged) {
  for (ZemReal value : {0.5, -0.0, double(NAN), std::numeric_limits<double>::infinity()}) {
    ZemReal same = 7;
    zem_data_share_ZemReal__nodeEvent(value, &same);
    // NaN equals nothing, itself included, so it needs isnan. Since -0.0 == 0.0, only the sign bit
    // shows that the sign of zero survived.
    EXPECT_TRUE(isnan(value) ? isnan(same) : same == value && signbit(same) == signbit(value)) << value;
  }
  ZemReal real = 0;
  zem_type_integer_real__nodeEvent(-640, &real);
  EXPECT_EQ(real, -640.0);
}

TEST(ValueNodeClasses, PublishedInputsPassOnTheInputsWithAnEventOnly) {
  ZemReal outs[4] = {10, 11, 12, 13};
  bool events[5] = {false, false, false, false, false};
  ZemImage imageOut = nullptr;
  // Inputs and outputs both go in pairs of value and event, the image first, so events[i + 1]
  // belongs to outs[i]. Only 7 and 2 come with an event: they replace 11 and 13, while 10 and 12
  // stay.
  zem_in_5_image_time_BlurRadius_BlurQuality_ImageScale_ZemImage_ZemReal_ZemReal_ZemReal_ZemReal__nodeEvent(
      nullptr, false, 1, false, 7, true, 0.25, false, 2, true, &imageOut, &events[0], &outs[0], &events[1], &outs[1],
      &events[2], &outs[2], &events[3], &outs[3], &events[4]);
  EXPECT_EQ(std::vector<ZemReal>(outs, outs + 4), (std::vector<ZemReal>{10, 7, 12, 2}));
  EXPECT_EQ(std::vector<bool>(events, events + 5), (std::vector<bool>{false, false, true, false, true}));
}

TEST(ValueNodeClasses, SpinOffCallsItsTrigger) {
  // Being static, the counter can be used by the lambda without a capture. It also outlives the
  // test body, so it is set back to 0 for repeated runs.
  static int fired;
  fired = 0;
  zem_event_spinOffEvent2__nodeEvent(false, [] { ++fired; });
  EXPECT_EQ(fired, 1);
}

TEST(ValueNodeClasses, GetSizeWithoutAnImageKeepsItsOutputs) {
  ZemInteger width = 3, height = 4;
  zem_image_get_size__nodeEvent(nullptr, &width, &height);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 4);
}

TEST(ValueNodeClasses, EveryClassExportsItsModuleDetailsAsAJsonObject) {
  for (const char *name :
       {"zem_data_share_ZemReal", "zem_event_spinOffEvent2", "zem_image_blend", "zem_image_blur_directional",
        "zem_image_color_adjust", "zem_image_get_size", "zem_image_resize",
        "zem_in_5_image_time_BlurRadius_BlurQuality_ImageScale_ZemImage_ZemReal_ZemReal_ZemReal_ZemReal",
        "zem_list_make_2_ZemReal", "zem_math_multiply_ZemReal", "zem_math_round", "zem_out_1_outputImage_ZemImage",
        "zem_type_integer_real"}) {
    const std::string symbol = std::string(name) + "__moduleDetails";
    // dlsym gives the address of the exported variable, which is itself a pointer to the text,
    // hence the double pointer. A symbol that is not exported gives null and ends the test.
    auto *details = static_cast<const char *const *>(dlsym(RTLD_DEFAULT, symbol.c_str()));
    ASSERT_NE(details, nullptr) << symbol;
    json_object *json = json_tokener_parse(*details);
    // Text that does not parse gives a null object, which is not of object type and so fails here;
    // json_object_put accepts null.
    EXPECT_TRUE(json_object_is_type(json, json_type_object)) << symbol;
    json_object_put(json);
  }
}

}  // namespace
