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

TEST(PromptText, CannotStartTextNamesTheCodeInHexAndNoDownload) {
    EXPECT_EQ(cannotStartText(0x80070005u),
              "Quarndel Pro can't start the Microsoft Edge WebView2 Runtime on this PC (error "
              "0x80070005).\n\nThe runtime is installed; it can't use the folder where Quarndel "
              "Pro keeps its data. Check that the disk has free space and that you can write to "
              "your AppData\\Local folder, close other copies of Quarndel Pro, then open it "
              "again.");
    EXPECT_NE(cannotStartText(0x8007139Fu).find("(error 0x8007139F)"), std::string::npos);
    EXPECT_EQ(cannotStartText(0u).find("download"), std::string::npos);
}

} // namespace
} // namespace qp
