/*
 * Pins the 64-bit hash of identifier texts to literal results and checks that it depends on the
 * characters alone, not on the buffer that holds them. One test compares against a fixed table,
 * the other hashes two buffers with equal text and then gathers the hashes of names that differ by
 * as little as one character.
 */
#include "platform/app/ZemRuntimeUtilities.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The values are pinned: identifiers hash alike in every process.
TEST(RuntimeUtilities, HashesAreFixedValuesOfTheText) {
  const struct {
    const char *text;
    uint64_t hash;
  } cases[] = {
      {"", 0xcbf29ce484222325ull},
      {nullptr, 0xcbf29ce484222325ull},  // like the empty text
      {"a", 0xaf63dc4c8601ec8cull},
      {"foobar", 0x85944171f73967e8ull},
      {"Top", 0x6d02dc19e21eb49cull},
      {"Top__Blur", 0x40ae703ba8106573ull},
  };
  for (const auto &c : cases) EXPECT_EQ(ZemRuntimeUtilities::hash(c.text), c.hash) << (c.text ? c.text : "null");
}

TEST(RuntimeUtilities, EqualTextsHashEquallyAndNearIdentifiersApart) {
  const std::string identifiers[] = {"Top__Blur", "Top__Blur2", "Top__Blur3", "Top__blur", "Top__Bluq", "Top_Blur",
                                     "Top__Blur\xc3\xa9"};
  std::set<uint64_t> hashes;
  for (const std::string &identifier : identifiers) {
    const std::string copy = identifier;  // another buffer, the same text
    EXPECT_EQ(ZemRuntimeUtilities::hash(copy.c_str()), ZemRuntimeUtilities::hash(identifier.c_str()));
    hashes.insert(ZemRuntimeUtilities::hash(identifier.c_str()));
  }
  // The set drops duplicates, so it reaches seven entries only if no two of the seven texts share
  // a hash.
  EXPECT_EQ(hashes.size(), std::size(identifiers));
}

}  // namespace
