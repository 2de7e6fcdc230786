#include "platform/heap/ZemHeap.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LogCapture.h"

namespace {

std::atomic<int> destroyed{0};

void countDestroy(void *pointer) {
  destroyed++;
  free(pointer);
}

class Heap : public ::testing::Test {
 protected:
  void SetUp() override { destroyed = 0; }
};

// Each script step: 'g' register, 's' register as singleton, '+' retain, '-' release.
struct Script {
  const char *steps;
  int destroyedAfter;
};

TEST_F(Heap, ScriptsOfRetainsAndReleasesDestroyExactlyAtTheLastRelease) {
  const Script scripts[] = {
      {"g+-", 1},     // made for the moment
      {"g++-", 0},    // one owner left
      {"g++--", 1},   // both owners gone
      {"g+-+", 1},    // a retain after destruction finds nothing
      {"g+--", 1},    // an extra release is ignored
      {"g-", 0},      // release before any retain: nothing to destroy
      {"s+-", 0},     // singletons are never destroyed
      {"s+--+-", 0},  //
  };
  LogCapture quiet;
  for (const Script &script : scripts) {
    destroyed = 0;
    // Values that outlive their script stay registered (and so reachable): an
    // address still in the registry must not be handed out again by malloc.
    void *value = calloc(1, 8);
    for (const char *step = script.steps; *step; ++step) switch (*step) {
        case 'g': ZemRegister(value, countDestroy); break;
        case 's': ZemRegisterSingleton(value); break;
        case '+': ZemRetain(value); break;
        case '-': ZemRelease(value); break;
      }
    EXPECT_EQ(destroyed, script.destroyedAfter) << script.steps;
  }
}

TEST_F(Heap, NullIsIgnoredEverywhere) {
  EXPECT_EQ(ZemRegisterF(nullptr, countDestroy, nullptr, 0, nullptr, nullptr), -1);
  EXPECT_EQ(ZemRetain(nullptr), 0);
  EXPECT_EQ(ZemRelease(nullptr), 0);
  EXPECT_EQ(destroyed, 0);
}

TEST_F(Heap, FreeAsDestroyFunctionAndTheLiveCount) {
  const size_t before = ZemHeap_getLiveCount();
  char *text = strdup("text");
  ZemRegisterF(text, free, "ZemText", 1, "make", "text");
  ZemRetain(text);
  EXPECT_EQ(ZemHeap_getLiveCount(), before + 1);
  ZemRelease(text);
  EXPECT_EQ(ZemHeap_getLiveCount(), before);
}

TEST_F(Heap, UnregisteredPointersAreLoggedAndIgnored) {
  LogCapture log;
  int local = 0;
  EXPECT_EQ(ZemRetain(&local), -1);
  EXPECT_EQ(ZemRelease(&local), -1);
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(Heap, SixteenThreadsSharingOneValueDestroyItOnce) {
  void *value = calloc(1, 8);
  ZemRegister(value, countDestroy);
  ZemRetain(value);
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([value] {
      for (int i = 0; i < 20000; ++i) {
        ZemRetain(value);
        ZemRelease(value);
      }
    });
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(destroyed, 0);
  ZemRelease(value);
  EXPECT_EQ(destroyed, 1);
}

struct Pair {
  void *inner;
};

void destroyPair(void *pointer) {
  // Releases a nested value from inside a destroy function: must not deadlock,
  // whichever shard the nested value lives in.
  ZemRelease(static_cast<Pair *>(pointer)->inner);
  destroyed++;
  free(pointer);
}

TEST_F(Heap, ADestroyFunctionMayReleaseNestedValues) {
  for (int i = 0; i < 64; ++i) {
    auto *pair = static_cast<Pair *>(malloc(sizeof(Pair)));
    pair->inner = calloc(1, 8);
    ZemRegister(pair->inner, countDestroy);
    ZemRetain(pair->inner);
    ZemRegister(pair, destroyPair);
    ZemRetain(pair);
    ZemRelease(pair);
  }
  EXPECT_EQ(destroyed, 128);
}

TEST_F(Heap, AnAddressReusedAfterDestructionRegistersAgain) {
  void *first = calloc(1, 8);
  ZemRegister(first, free);
  ZemRetain(first);
  ZemRelease(first);
  // Whether or not malloc hands the same address back, registering works.
  void *second = calloc(1, 8);
  EXPECT_EQ(ZemRegister(second, countDestroy), 0);
  ZemRetain(second);
  ZemRelease(second);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(Heap, TellsWhetherAnAddressIsALiveValueOfAKind) {
  void *value = calloc(1, 8);
  int onStack = 0;
  ZemRegister(value, countDestroy);
  ZemRetain(value);
  EXPECT_TRUE(ZemHeap_isRegisteredWith(value, countDestroy));
  EXPECT_FALSE(ZemHeap_isRegisteredWith(value, free));
  EXPECT_FALSE(ZemHeap_isRegisteredWith(&onStack, countDestroy));
  EXPECT_FALSE(ZemHeap_isRegisteredWith(nullptr, countDestroy));
  EXPECT_FALSE(ZemHeap_isRegisteredWith(value, nullptr));
  ZemRelease(value);
  EXPECT_FALSE(ZemHeap_isRegisteredWith(value, countDestroy));
  // A singleton has no destroy function: it is no value of any kind here.
  static int singleton;
  ZemRegisterSingleton(&singleton);
  EXPECT_FALSE(ZemHeap_isRegisteredWith(&singleton, countDestroy));
}

TEST(HeapReadability, IsDecidedWithoutTouchingTheMemory) {
  const long page = sysconf(_SC_PAGESIZE);
  void *guarded = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(guarded, MAP_FAILED);
  void *unmapped = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(unmapped, MAP_FAILED);
  munmap(unmapped, page);
  std::string onHeap = std::string(100, 'x');

  EXPECT_FALSE(ZemHeap_isPointerReadable(nullptr));
  EXPECT_TRUE(ZemHeap_isPointerReadable(onHeap.data()));
  EXPECT_TRUE(ZemHeap_isPointerReadable("literal"));
  EXPECT_FALSE(ZemHeap_isPointerReadable(guarded));
  EXPECT_FALSE(ZemHeap_isPointerReadable(unmapped));
  munmap(guarded, page);
}

TEST(HeapReport, SaysHowManyValuesLive) {
  LogCapture log;
  ZemHeap_report();
  EXPECT_TRUE(log.contains("live values"));
}

}  // namespace
