// An image list owns one reference to every image it stores, whatever path
// stored it, and gives it back on every path that drops it. The fixture
// checks at the end of each test that the heap holds what it held before.

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/FreedText.h"
#include "tests/support/ImageTestSupport.h"
#include "tests/type/list/ListFixture.h"
#include "type/list/ZemImageList.h"

namespace {

// The tests follow ownership by counting: listShares tells how many references an image has
// besides the one its HeldImage keeps. It is only meaningful while that HeldImage still owns its
// reference, so tests that give theirs up look at the count or the heap directly.
class ImageList : public ListFixture {
 protected:
  // An image of width x height, all of one colour; the test holds one reference.
  static HeldImage image(uint16_t width, uint16_t height, uint8_t shade = 0x40) {
    // Four bytes a pixel, all of the same value: a 2 x 2 image is 16 bytes of 0x40. The cast comes
    // first so that the product is computed as size_t and not as int, which two large uint16_t
    // sides could overflow.
    const std::vector<uint8_t> pixels(size_t(width) * height * 4, shade);
    return bgraImage(width, height, pixels.data());
  }

  // The references to image beyond the test's own.
  static int listShares(const HeldImage &image) {
    // ZemRetain returns the count after its own addition. An image held by the test and stored
    // twice has 3 references; the call returns 4, count becomes 3, and 2 is returned. The release
    // undoes the probe.
    const int count = ZemRetain(image.get()) - 1;
    ZemRelease(image.get());
    return count - 1;
  }

  ZemList_ZemImage imagesOf(const std::vector<ZemImage> &items) {
    return filled(ZemListCreate_ZemImage, ZemListAppendValue_ZemImage, items);
  }

  // The pointers are copied out without retaining, so they are only good while the list or the
  // test still holds the images.
  static std::vector<ZemImage> itemsOf(ZemList_ZemImage list) {
    return contents(ZemListGetData_ZemImage, ZemListGetCount_ZemImage, list);
  }
};

TEST_F(ImageList, SettingTheImageAlreadyThereKeepsItAliveAndItsCount) {
  HeldImage a = image(2, 2);
  ZemList_ZemImage list = imagesOf({a.get()});
  // The HeldImage gives up its pointer here without dropping the reference, which the next line
  // then drops by hand.
  ZemImage only = a.release();
  ZemImage_release(only);  // the list now holds the only reference
  // The old and the new item are the same image with a count of one. Releasing the old item before
  // retaining the new one would destroy the image just before it is stored again.
  ZemListSetValue_ZemImage(list, only, 1, false);
  // One reference of the list plus this retain make 2; a share taken twice would give 3.
  ASSERT_EQ(ZemRetain(only), 2);  // still registered, once owned
  ZemRelease(only);
  EXPECT_EQ(ZemListGetValue_ZemImage(list, 1), only);
}

TEST_F(ImageList, GrowingBySetValueFillsWithNullsAndTakesOneShare) {
  HeldImage a = image(2, 2);
  ZemList_ZemImage list = keep(ZemListCreate_ZemImage());
  // Index 3 of an empty list: items 1 and 2 have to be made up, and for images the filler is null.
  ZemListSetValue_ZemImage(list, a.get(), 3, true);
  EXPECT_EQ(itemsOf(list), (std::vector<ZemImage>{nullptr, nullptr, a.get()}));
  EXPECT_EQ(listShares(a), 1);
  // Replacing a null item releases nothing.
  ZemListSetValue_ZemImage(list, a.get(), 1, false);
  // The image now stands at items 1 and 3, one share for each place.
  EXPECT_EQ(listShares(a), 2);
  EXPECT_EQ(ZemListGetValue_ZemImage(keep(ZemListCreate_ZemImage()), 1), nullptr);
}

TEST_F(ImageList, EveryWayInTakesAShareAndEveryWayOutGivesOneBack) {
  HeldImage a = image(2, 2), b = image(3, 3);
  // The list runs through these states: a a, then a after the removal, b a after the insertion at
  // 0, b b a after the prepend, and b once both ends are gone.
  ZemList_ZemImage list = imagesOf({a.get(), a.get()});
  EXPECT_EQ(listShares(a), 2);
  ZemListRemoveValue_ZemImage(list, 1);
  EXPECT_EQ(listShares(a), 1);
  ZemListInsertValue_ZemImage(list, b.get(), 0);
  ZemListPrependValue_ZemImage(list, b.get());
  EXPECT_EQ(listShares(b), 2);
  ZemListRemoveFirstValue_ZemImage(list);
  ZemListRemoveLastValue_ZemImage(list);
  EXPECT_EQ(itemsOf(list), std::vector<ZemImage>{b.get()});
  EXPECT_EQ(listShares(a), 0);
  ZemListRemoveAll_ZemImage(list);
  EXPECT_EQ(listShares(b), 0);

  // A null list takes nothing.
  ZemListAppendValue_ZemImage(nullptr, a.get());
  ZemListSetValue_ZemImage(nullptr, a.get(), 1, true);
  // A share taken before the null check would show here as 1.
  EXPECT_EQ(listShares(a), 0);
}

TEST_F(ImageList, TheLastReleaseOfTheListDestroysTheImagesOnlyItHeld) {
  // Counted before the list exists. The list is not handed to keep, because it has to be gone
  // before the final comparison, not at the end of the test.
  const size_t before = ZemHeap_getLiveCount();
  ZemList_ZemImage list = ZemListCreate_ZemImage();
  ZemImage a = image(2, 2).release(), b = image(2, 2).release();
  ZemListAppendValue_ZemImage(list, a);
  ZemListAppendValue_ZemImage(list, b);
  // From here on the list holds the only reference to either image.
  ZemImage_release(a);
  ZemImage_release(b);
  // The list starts without a kept reference, so this retain and its release bring it to its end,
  // and both images have to go with it.
  ZemList_ZemImage_retain(list);
  ZemList_ZemImage_release(list);
  EXPECT_EQ(ZemHeap_getLiveCount(), before);
}

TEST_F(ImageList, NewListsFromAListRetainEachOfTheirItems) {
  // a and alsoA have the same size and shade but are separate images, which tells equality of
  // content from equality of pointers.
  HeldImage a = image(2, 2), b = image(3, 3), alsoA = image(2, 2);
  ZemList_ZemImage list = imagesOf({a.get(), a.get(), b.get()});
  ZemList_ZemImage copy = keep(ZemListCopy_ZemImage(list));
  EXPECT_EQ(itemsOf(copy), itemsOf(list));
  // Two places in the list and two in the copy make 4; b has one place in each.
  EXPECT_EQ(listShares(a), 4);
  EXPECT_EQ(listShares(b), 2);

  // The window starts past the third item, so no list is made, and no share may be left behind.
  EXPECT_EQ(ZemListSubset_ZemImage(list, 5, 2), nullptr);
  EXPECT_EQ(listShares(a), 4);
  // Items 2 and 3 are a and b, so each gains one share.
  keep(ZemListSubset_ZemImage(list, 2, 2));
  EXPECT_EQ(listShares(a), 5);
  EXPECT_EQ(listShares(b), 3);

  // Equal by content: the second image of the same pixels is a duplicate.
  ZemList_ZemImage twins = imagesOf({a.get(), alsoA.get(), b.get()});
  ZemList_ZemImage unique = keep(ZemListRemoveDuplicates_ZemImage(twins));
  EXPECT_EQ(itemsOf(unique), (std::vector<ZemImage>{a.get(), b.get()}));
  // The one share is the place in twins: the list without duplicates kept a, which came first, and
  // took nothing from alsoA.
  EXPECT_EQ(listShares(alsoA), 1);
  EXPECT_TRUE(ZemList_ZemImage_areEqual(imagesOf({a.get()}), imagesOf({alsoA.get()})));
  EXPECT_FALSE(ZemList_ZemImage_areEqual(imagesOf({a.get()}), imagesOf({nullptr})));
}

TEST_F(ImageList, SortsByWidthThenHeightWithNullLast) {
  // The width decides before the height: the 1 x 5 image sorts before the 2 x 2 one although it
  // has more pixels.
  HeldImage wide = image(2, 2), tall = image(1, 5), small = image(1, 3);
  ZemList_ZemImage list = imagesOf({nullptr, wide.get(), tall.get(), small.get()});
  ZemListSort_ZemImage(list);
  EXPECT_EQ(itemsOf(list), (std::vector<ZemImage>{small.get(), tall.get(), wide.get(), nullptr}));
}

TEST_F(ImageList, ThePointerFormReadsBackInThisProcessAndTakesItsShares) {
  HeldImage a = image(2, 2);
  ZemList_ZemImage list = imagesOf({a.get(), nullptr});
  const std::string text = freedText(ZemList_ZemImage_getString(list));
  // The address is written as a decimal number, and a null item becomes a JSON null, so positions
  // survive the round trip.
  EXPECT_EQ(text, "[{\"pointer\":" + std::to_string(reinterpret_cast<uintptr_t>(a.get())) + "},null]");
  ZemList_ZemImage read = keep(ZemList_ZemImage_makeFromString(text.c_str()));
  EXPECT_EQ(itemsOf(read), (std::vector<ZemImage>{a.get(), nullptr}));
  // One share is the original list's, the other was taken while reading the text.
  EXPECT_EQ(listShares(a), 2);
}

TEST_F(ImageList, SummaryAndTextOfANullItem) {
  ZemList_ZemImage list = imagesOf({nullptr});
  EXPECT_EQ(freedText(ZemList_ZemImage_getSummary(list)), "List containing 1 item: <ul><li>(no image)</li></ul>");
  EXPECT_EQ(freedText(ZemList_ZemImage_getString(list)), "[null]");
  EXPECT_EQ(freedText(ZemList_ZemImage_getInterprocessString(list)), "[null]");
  EXPECT_EQ(freedText(ZemList_ZemImage_getInterprocessString(nullptr)), "[]");
  EXPECT_EQ(freedText(ZemList_ZemImage_getInterprocessString(keep(ZemListCreate_ZemImage()))), "[]");
}

}  // namespace
