#include "tests/stand_in/browser_arguments.hpp"

#include <string_view>

namespace stand_in {

namespace {

// Walk order: the machine hive before the user's. Each Hive also indexes sources.policies.
constexpr qp::Hive hives[] = {qp::Hive::machine, qp::Hive::user};

// The switches the stand-in's browser needs for itself: the engine host runs it headless, on a
// profile derived from the program's user data folder, and drives it over a connection of its
// own.
constexpr std::wstring_view ownedSwitches[] = {
    L"headless", L"user-data-dir", L"remote-debugging-pipe", L"remote-debugging-io-pipes"};

// The switch's name in lower case without its prefix, or nullopt for a word that is no switch.
std::optional<std::wstring> switchName(std::wstring_view argument) {
    std::size_t prefix = 0;
    if (argument.starts_with(L"--")) {
        prefix = 2;
    } else if (argument.starts_with(L"-") || argument.starts_with(L"/")) {
        prefix = 1;
    } else {
        return std::nullopt;
    }
    // With no '=', find gives npos and the subtraction still leaves a huge count, so substr takes
    // the rest: "--Foo=1" and "--Foo" both give "Foo". "--" or "-=x" leave an empty name.
    std::wstring_view name = argument.substr(prefix, argument.find(L'=') - prefix);
    if (name.empty()) {
        return std::nullopt;
    }
    std::wstring lower;
    for (wchar_t c : name) {
        // Lowers ASCII letters only; any other character is kept as it is.
        lower += c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    return lower;
}

std::optional<unsigned> portOf(std::wstring_view argument) {
    std::size_t equals = argument.find(L'=');
    if (equals == std::wstring_view::npos || equals + 1 == argument.size()) {
        return std::nullopt;
    }
    unsigned port = 0;
    for (wchar_t c : argument.substr(equals + 1)) {
        // Refusing once port passes 65535 stops the sum from overflowing. "=70000" gets through
        // the loop and fails only at the range check below.
        if (c < L'0' || c > L'9' || port > 65535) {
            return std::nullopt;
        }
        port = port * 10 + static_cast<unsigned>(c - L'0');
    }
    // Also refuses "=0".
    return port >= 1 && port <= 65535 ? std::optional(port) : std::nullopt;
}

} // namespace

ChosenArguments chooseBrowserArguments(const ArgumentSources& sources) {
    using Source = ChosenArguments::Source;
    if (!sources.environment.empty()) {
        return {Source::environment, sources.environment};
    }
    for (qp::Hive hive : hives) {
        // Each match kind gets a whole pass over the hive, so a value named after the program wins
        // even when a "*" value comes first.
        for (qp::PolicyMatch wanted :
             {qp::PolicyMatch::thisProgram, qp::PolicyMatch::everyProgram}) {
            for (const qp::PolicyValue& policy : sources.policies[static_cast<std::size_t>(hive)]) {
                if (qp::policyMatch(policy.name, sources.exeFileName) == wanted &&
                    policy.value.type == qp::RegistryValue::Type::text &&
                    !policy.value.text.empty()) {
                    return {hive == qp::Hive::machine ? Source::machinePolicy : Source::userPolicy,
                            policy.value.text};
                }
            }
        }
    }
    if (!sources.options.empty()) {
        return {Source::options, sources.options};
    }
    // Source::none with an empty text.
    return {};
}

const char* sourceName(ChosenArguments::Source source) noexcept {
    switch (source) {
    case ChosenArguments::Source::environment:
        return "environment";
    case ChosenArguments::Source::machinePolicy:
        return "policy-machine";
    case ChosenArguments::Source::userPolicy:
        return "policy-user";
    case ChosenArguments::Source::options:
        return "options";
    case ChosenArguments::Source::none:
        // Falls through to the "none" after the switch, which also covers values outside the enum.
        break;
    }
    return "none";
}

SortedSwitches sortSwitches(const std::vector<std::wstring>& arguments) {
    SortedSwitches sorted;
    for (const std::wstring& argument : arguments) {
        std::optional<std::wstring> name = switchName(argument);
        bool owned = false;
        for (std::wstring_view own : ownedSwitches) {
            owned = owned || (name && *name == own);
        }
        if (!name || owned) {
            sorted.refused.push_back(argument);
            continue;
        }
        if (*name == L"remote-debugging-port") {
            // A later port switch overwrites an earlier one; an unreadable value clears the port,
            // but the switch is still passed.
            sorted.debuggingPort = portOf(argument);
        }
        sorted.passed.push_back(argument);
    }
    return sorted;
}

} // namespace stand_in
