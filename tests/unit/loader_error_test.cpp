#include "shell/loader_error.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(LoaderError, BothCausesInTheirPlaces) {
    EXPECT_EQ(loaderErrorText(L"The specified module could not be found.", L"no runtime"),
              L"Unable to load WebView2Loader.dll from disk: The specified module could not be "
              L"found. -- or from memory: no runtime");
    EXPECT_EQ(loaderErrorText(L"", L""),
              L"Unable to load WebView2Loader.dll from disk:  -- or from memory: ");
}

} // namespace
} // namespace qp
