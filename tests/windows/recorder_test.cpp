// The recording stand-in that other tests rely on: one record per run, read back exactly.
#include "win/path_rules.hpp"

#include "tests/windows/support/recorder.hpp"

#include <gtest/gtest.h>

namespace qp::test {
namespace {

TEST(Recorder, AppendsOneExactRecordPerRun) {
    RecorderFolder recorder;
    const std::wstring program = recorder.folder() + L"\\rundll32.exe";
    LaunchOptions options;
    // The command line mixes a plain word, a quoted space, an escaped quote with a non-ASCII
    // character, and a backslash that is not before a quote and therefore stays literal.
    options.commandLine = L"plain \"two words\" \"caf\x00E9 \\\"q\\\"\" back\\slash";
    options.env = recorder.env();
    TempDir current;
    options.workingDirectory = current.path();
    for (int run = 0; run < 2; ++run) {
        // Each run's exit is waited for, so both records are complete when they are read.
        Process process = launch(program, options);
        ASSERT_EQ(process.waitExit(std::chrono::seconds(20)), 0u);
    }
    auto records = recorder.recordings();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].processId, records[1].processId);
    for (const auto& r : records) {
        EXPECT_EQ(r.moduleFileName, program);
        // The recorded command line is the quoted program, a space, and the given text, in that
        // order.
        EXPECT_EQ(r.commandLine, L"\"" + program + L"\" " + options.commandLine);
        EXPECT_EQ(r.program, program);
        // These are the expected parsed arguments, with quotes and escapes removed.
        EXPECT_EQ(r.arguments, (std::vector<std::wstring>{L"plain", L"two words",
                                                          L"caf\x00E9 \"q\"", L"back\\slash"}));
        EXPECT_TRUE(samePath(r.currentDirectory, current.path())) << narrow(r.currentDirectory);
        EXPECT_TRUE(r.finished);
    }
}

// env(3000) makes the record appear before the finished mark; that mark is checked again only
// after the process has exited.
TEST(Recorder, FinishedMarkComesOnlyAfterItsSleep) {
    RecorderFolder recorder;
    LaunchOptions options;
    options.env = recorder.env(3000);
    Process process = launch(recorder.folder() + L"\\powershell.exe", options);
    ASSERT_TRUE(
        waitUntil([&] { return !recorder.recordings().empty(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(recorder.recordings().front().finished);
    ASSERT_EQ(process.waitExit(std::chrono::seconds(20)), 0u);
    EXPECT_TRUE(recorder.recordings().front().finished);
}

} // namespace
} // namespace qp::test
