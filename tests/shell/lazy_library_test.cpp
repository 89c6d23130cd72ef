/*
 * Looks up C functions by name and type through a LazyLibrary, expecting null when the symbol or
 * the library is absent.
 */
#include "shell/lazy_library.hpp"

#include <gtest/gtest.h>

namespace {

using halvora::shell::LazyLibrary;

TEST(LazyLibrary, ResolvesFunctionsOfALibraryOpenedOnFirstUse) {
  LazyLibrary libm("libm.so.6");
  auto* cube_root = libm.function<double(double)>("cbrt");
  ASSERT_NE(cube_root, nullptr);
  EXPECT_DOUBLE_EQ(cube_root(27.0), 3.0);
  EXPECT_EQ(libm.function<double(double)>("no_such_function"), nullptr);
}

TEST(LazyLibrary, AMissingLibraryAnswersNullEveryTime) {
  LazyLibrary missing("libhalvora-missing.so.0");
  EXPECT_EQ(missing.function<int()>("anything"), nullptr);
  // Asked again, since a failed first open must not change the answer.
  EXPECT_EQ(missing.function<int()>("anything"), nullptr);
}

}  // namespace
