/*
 * Looks symbols up by string alone, with no link-time reference to them, to check which names the
 * dynamic symbol table holds.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

TEST(Export, NamesOfAWholeLinkedLibraryAreFoundAtRunTime) {
  auto function = reinterpret_cast<int (*)(void)>(dlsym(RTLD_DEFAULT, "zemTestFoundByName"));
  ASSERT_NE(function, nullptr) << dlerror();
  EXPECT_EQ(function(), 42);

  auto *variable = static_cast<int *>(dlsym(RTLD_DEFAULT, "zemTestExportedVariable"));
  ASSERT_NE(variable, nullptr) << dlerror();
  EXPECT_EQ(*variable, 7);
}

TEST(Export, NamesWithoutTheExportMarkStayHidden) {
  // The function has C linkage, so name mangling cannot be why the lookup gives null.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "zemTestHiddenFunction"), nullptr);
}

TEST(Export, TheProgramsOwnImageOpensWithANullPath) {
  void *self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr) << dlerror();
  EXPECT_NE(dlsym(self, "zemTestFoundByName"), nullptr);
  // Only drops the reference dlopen took; the running program stays loaded.
  dlclose(self);
}
