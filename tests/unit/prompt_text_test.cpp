/*
 * Pins the wording of the dialog texts for a WebView2 runtime that is missing or cannot start.
 * These are promptText and promptCaption as narrow strings, and cannotStartText, which builds a
 * message from a CannotStart reason and a 32-bit code. Fixed texts are compared whole, while
 * varying reasons are checked for a common prefix and a fragment. Every text must be free of
 * carriage returns, so its line breaks are bare line feeds.
 */
#include "app/prompt_text.hpp"

#include "win/wide.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace qp {
namespace {

TEST(PromptText, ExactTextWithTwoPlainLineFeeds) {
    // toWide's result is tested for success before use; the ASSERT stops the test rather than
    // dereferencing a failed conversion.
    auto text = toWide(promptText);
    ASSERT_TRUE(text);
    // 167 wide units with exactly two line feeds, the blank line that separates the two sentences.
    EXPECT_EQ(text->size(), 167u);
    EXPECT_EQ(std::count(text->begin(), text->end(), L'\n'), 2);
    EXPECT_EQ(text->find(L'\r'), std::wstring::npos);
    EXPECT_EQ(*text, L"Quarndel Pro needs the Microsoft Edge WebView2 Runtime, which is missing on "
                     L"this PC.\n\nClick OK to download it from Microsoft, install it, then open "
                     L"Quarndel Pro again.");
    EXPECT_EQ(promptCaption, "Quarndel Pro");
}

TEST(PromptText, CannotStartTextNamesTheCodeInHexAndNoDownload) {
    EXPECT_EQ(cannotStartText(CannotStart::folderUnusable, 0x80070005u),
              "Quarndel Pro can't start the Microsoft Edge WebView2 Runtime on this PC (error "
              "0x80070005).\n\nThe runtime is installed; it can't use the folder where Quarndel "
              "Pro keeps its data. Check that the disk has free space and that you can write to "
              "your AppData\\Local folder, close other copies of Quarndel Pro, then open it "
              "again.");
    // Each reason its own sentence after the code in uppercase hexadecimal; none offers a
    // download.
    struct Case {
        CannotStart why;
        std::uint32_t code;
        const char* says;
    };
    const Case cases[] = {
        {CannotStart::profileInUse, 0x8007139Fu,
         "another program uses the browser profile of Quarndel Pro with other settings"},
        {CannotStart::folderHeld, 0x800700AAu, "still holds its profile and does not end"},
        {CannotStart::runtimeFailed, 0x80004005u, "The runtime is installed but did not start."},
        {CannotStart::runtimeFailed, 0x8badf00du, "The runtime is installed but did not start."},
        {CannotStart::folderUnusable, 0u, "can't use the folder"},
    };
    for (const Case& c : cases) {
        const std::string text = cannotStartText(c.why, c.code);
        SCOPED_TRACE(text);
        // The code's hex8 spelling is uppercased here, so the prefix check requires uppercase
        // digits in the message whatever case hex8 returns, as in 0x80070005 above.
        std::string upper = hex8(c.code);
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](char x) { return static_cast<char>(std::toupper(x)); });
        EXPECT_TRUE(text.starts_with("Quarndel Pro can't start the Microsoft Edge WebView2 "
                                     "Runtime on this PC (error 0x" +
                                     upper + ").\n\n"));
        EXPECT_NE(text.find(c.says), std::string::npos);
        // No cannot-start message may contain the word download, unlike the missing-runtime
        // prompt; each reason text says the runtime is there.
        EXPECT_EQ(text.find("download"), std::string::npos);
        EXPECT_EQ(text.find('\r'), std::string::npos);
    }
}

TEST(PromptText, ABrowserThatKeptFailingSaysHowOftenWithoutACode) {
    // The keptFailing reason has no "(error 0x...)" prefix at all, so the code passed as 0 never
    // shows. The text gives the count of three failures within a minute.
    EXPECT_EQ(cannotStartText(CannotStart::keptFailing, 0u),
              "The Microsoft Edge WebView2 Runtime stopped working 3 times in a minute, so "
              "Quarndel Pro has closed.\n\nOpen Quarndel Pro again; if this keeps happening, "
              "restart the PC.");
}

} // namespace
} // namespace qp
