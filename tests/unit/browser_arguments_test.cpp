// The stand-in's additional browser arguments (tests/stand_in/browser_arguments.*): which source
// wins, as Microsoft's runtime decides it (the environment variable, then the policy, then the
// environment options), and which switches reach the stand-in's browser.
#include "tests/stand_in/browser_arguments.hpp"

#include <gtest/gtest.h>

namespace stand_in {
namespace {

using Source = ChosenArguments::Source;

// Wraps a name and a text into a policy value of the text type, with 0 for the third member, so
// each entry in the cases below stays short.
qp::PolicyValue text(const wchar_t* name, const wchar_t* value) {
    return {name, {qp::RegistryValue::Type::text, value, 0}};
}

TEST(BrowserArguments, OneSourceWinsWhole) {
    // A number-typed value under the name *, which would otherwise apply to every program; the
    // case that lists it expects it to be passed over because it is not text.
    const qp::PolicyValue number{L"*", {qp::RegistryValue::Type::number, L"", 1}};
    // Each case sets the environment variable, both hives' policy values and the options, then
    // names the source expected to win and the exact text it hands back: the winner's text whole,
    // never a mix of sources.
    const struct {
        const char* name;
        std::wstring environment;
        std::vector<qp::PolicyValue> machine, user;
        std::wstring options;
        Source source;
        std::wstring text;
    } cases[] = {
        {"nothing", L"", {}, {}, L"", Source::none, L""},
        {"the environment beats every policy and the options",
         L"--a",
         {text(L"*", L"--m")},
         {text(L"QuarndelPro.exe", L"--u")},
         L"--o",
         Source::environment,
         L"--a"},
        {"the machine's policy beats the user's",
         L"",
         {text(L"*", L"--m")},
         {text(L"QuarndelPro.exe", L"--u")},
         L"--o",
         Source::machinePolicy,
         L"--m"},
        {"the program's own value beats * in a hive",
         L"",
         {text(L"*", L"--star"), text(L"quarndelpro.EXE", L"--own")},
         {},
         L"",
         Source::machinePolicy,
         L"--own"},
        {"the user's policy beats the options",
         L"",
         {},
         {text(L"*", L"--u")},
         L"--o",
         Source::userPolicy,
         L"--u"},
        {"another program's value, a number and an empty text are passed over",
         L"",
         {text(L"Other.exe", L"--x"), number, text(L"QuarndelPro.exe", L"")},
         {},
         L"--o",
         Source::options,
         L"--o"},
    };
    for (const auto& c : cases) {
        ArgumentSources sources;
        // Policy names are matched against this file name; the case whose machine hive holds
        // quarndelpro.EXE expects that value to beat *, so the match ignores case.
        sources.exeFileName = L"QuarndelPro.exe";
        sources.environment = c.environment;
        // The policies are indexed by hive, cast to a size; only the machine and user slots are
        // filled, and the machine hive is expected to win when both hold a value.
        sources.policies[static_cast<std::size_t>(qp::Hive::machine)] = c.machine;
        sources.policies[static_cast<std::size_t>(qp::Hive::user)] = c.user;
        sources.options = c.options;
        ChosenArguments chosen = chooseBrowserArguments(sources);
        // The loop runs inside one test, so the case's name is streamed into each failure to tell
        // which row broke.
        EXPECT_EQ(chosen.source, c.source) << c.name;
        EXPECT_EQ(chosen.text, c.text) << c.name;
    }
}

// Four of the ten pass. The refused ones are the headless, user-data and debugging-pipe switches,
// a word that starts with one dash or a slash, a bare URL and a lone --. A longer name that merely
// begins with headless passes.
TEST(BrowserArguments, TheStandInsOwnSwitchesAndWordsThatAreNoSwitchAreRefused) {
    const std::vector<std::wstring> arguments = {L"--remote-debugging-port=9333",
                                                 L"--headless=old",
                                                 L"--HOST-resolver-rules=MAP * ~NOTFOUND",
                                                 L"-User-Data-Dir=C:\\elsewhere",
                                                 L"/remote-debugging-pipe",
                                                 L"--remote-debugging-io-pipes=3,4",
                                                 L"https://example.com/",
                                                 L"--",
                                                 L"--lang=fr",
                                                 L"--headless-mode-is-no-headless"};
    SortedSwitches sorted = sortSwitches(arguments);
    EXPECT_EQ(sorted.passed,
              (std::vector<std::wstring>{L"--remote-debugging-port=9333",
                                         L"--HOST-resolver-rules=MAP * ~NOTFOUND", L"--lang=fr",
                                         L"--headless-mode-is-no-headless"}));
    EXPECT_EQ(sorted.refused,
              (std::vector<std::wstring>{
                  L"--headless=old", L"-User-Data-Dir=C:\\elsewhere", L"/remote-debugging-pipe",
                  L"--remote-debugging-io-pipes=3,4", L"https://example.com/", L"--"}));
    // The port switch is passed on as given and is also read into debuggingPort.
    EXPECT_EQ(sorted.debuggingPort, 9333u);
}

// Only a whole decimal number from 1 to 65535 gives a port: zero, 65536, an empty value, no '=',
// trailing letters, a sign and a value too long for 32 bits all give none. With two port switches
// the later one counts, so 1 then 2 gives 2.
TEST(BrowserArguments, TheDebuggingPortIsANumberFrom1To65535AndTheLastOneCounts) {
    const struct {
        std::wstring argument;
        std::optional<unsigned> port;
    } cases[] = {
        {L"--remote-debugging-port=1", 1},
        {L"--remote-debugging-port=65535", 65535},
        {L"--remote-debugging-port=0", {}},
        {L"--remote-debugging-port=65536", {}},
        {L"--remote-debugging-port=", {}},
        {L"--remote-debugging-port", {}},
        {L"--remote-debugging-port=92x", {}},
        {L"--remote-debugging-port=-1", {}},
        {L"--remote-debugging-port=99999999999", {}},
    };
    for (const auto& c : cases) {
        // Each argument is sorted alone. The failure message narrows the wide text one unit at a
        // time, which is enough for these ASCII cases.
        EXPECT_EQ(sortSwitches({c.argument}).debuggingPort, c.port)
            << std::string(c.argument.begin(), c.argument.end());
    }
    EXPECT_EQ(
        sortSwitches({L"--remote-debugging-port=1", L"--remote-debugging-port=2"}).debuggingPort,
        2u);
}

} // namespace
} // namespace stand_in
