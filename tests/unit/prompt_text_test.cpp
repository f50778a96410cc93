#include "app/prompt_text.hpp"

#include "win/wide.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qp {
namespace {

TEST(PromptText, ExactTextWithTwoPlainLineFeeds) {
    auto text = toWide(promptText);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 167u);
    EXPECT_EQ(std::count(text->begin(), text->end(), L'\n'), 2);
    EXPECT_EQ(text->find(L'\r'), std::wstring::npos);
    EXPECT_EQ(*text, L"Quarndel Pro needs the Microsoft Edge WebView2 Runtime, which is missing on "
                     L"this PC.\n\nClick OK to download it from Microsoft, install it, then open "
                     L"Quarndel Pro again.");
    EXPECT_EQ(promptCaption, "Quarndel Pro");
}

} // namespace
} // namespace qp
