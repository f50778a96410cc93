// The runtime decision on arbitrary registry values, policy value names and environment text
// (anyone with access to the user's hive or environment can write them). The input is UTF-16 text
// (fuzz_units.hpp), one fact a line:
//   e<setting><text>                    an environment variable (setting 0..4, as Setting)
//   p<setting><hive><s|d|-><name>=<text> a policy value: string, DWORD (its text's units summed)
//                                        or of another type
//   r<channel><hive><s|d|-><text>       a channel's registration
//   l<folder>                           a runtime folder whose DLL loads
//   x<name>                             the program's file name
//   n                                   the program passes no user data folder
// Whatever the facts, a runtime chosen must be one that loads and that the rules allow.
#include "webview2/runtime_folder.hpp"
#include "webview2/runtime_search.hpp"
#include "tests/fuzz/fuzz_units.hpp"
#include "win/path_syntax.hpp"

#include <cstdlib>
#include <set>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

qp::RegistryValue valueOf(wchar_t type, std::wstring text) {
    if (type == L's') {
        return {qp::RegistryValue::Type::text, std::move(text), 0};
    }
    if (type == L'd') {
        std::uint32_t sum = 0;
        for (wchar_t c : text) {
            sum += static_cast<std::uint32_t>(c) & 0xFFFFu;
        }
        return {qp::RegistryValue::Type::number, {}, sum % 4};
    }
    return {};
}

std::size_t digit(wchar_t c, std::size_t count) {
    return static_cast<std::size_t>(c) % count;
}

void applyFact(std::wstring_view line, qp::RuntimeSources& sources, std::set<std::wstring>& loads) {
    if (line.empty()) {
        return;
    }
    wchar_t kind = line[0];
    line.remove_prefix(1);
    if (kind == L'e' && line.size() >= 1) {
        sources.environment[digit(line[0], qp::settingCount)] = std::wstring(line.substr(1));
    } else if (kind == L'p' && line.size() >= 3) {
        std::wstring_view rest = line.substr(3);
        std::size_t equals = rest.find(L'=');
        std::wstring name(rest.substr(0, equals));
        std::wstring text(equals == std::wstring_view::npos ? L"" : rest.substr(equals + 1));
        sources.policies[digit(line[0], qp::settingCount)][digit(line[1], qp::hiveCount)].push_back(
            {std::move(name), valueOf(line[2], std::move(text))});
    } else if (kind == L'r' && line.size() >= 3) {
        sources.registrations[digit(line[0], qp::channelCount)][digit(line[1], qp::hiveCount)] =
            valueOf(line[2], std::wstring(line.substr(3)));
    } else if (kind == L'l') {
        loads.insert(qp::browserDllPath(line));
    } else if (kind == L'x') {
        sources.exeFileName = line;
    } else if (kind == L'n') {
        sources.callerDataFolder.reset();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring text = unitsFromBytes(data, size);
    qp::RuntimeSources sources;
    sources.exeFileName = L"QuarndelPro.exe";
    sources.callerDataFolder = L"C:\\caller";
    std::set<std::wstring> loads;
    std::wstring_view rest = text;
    for (;;) {
        std::size_t newline = rest.find(L'\n');
        applyFact(rest.substr(0, newline), sources, loads);
        if (newline == std::wstring_view::npos) {
            break;
        }
        rest.remove_prefix(newline + 1);
    }

    std::vector<std::wstring> tried;
    qp::RuntimeChoice choice = qp::chooseRuntime(sources, [&](const std::wstring& dll) {
        tried.push_back(dll);
        return loads.contains(dll);
    });
    using Outcome = qp::RuntimeChoice::Outcome;
    using Kind = qp::SettingSource::Kind;
    for (const std::wstring& dll : tried) {
        check(dll.ends_with(L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
        check(qp::isAbsolutePath(dll));
    }
    bool fixed = choice.folderSource.kind != Kind::none;
    check(choice.runtimeType == (fixed ? 1 : 0));
    if (fixed) {
        check(tried.size() <= 1); // the browser folder alone, never a registration
        check(!choice.channel);
    }
    if (choice.outcome == Outcome::found) {
        check(!tried.empty() && tried.back() == choice.dllPath && loads.contains(choice.dllPath));
        check(choice.dllPath == qp::browserDllPath(choice.folder));
        // A drive's root loses its separator like any other folder ("C:\" gives "C:"); the DLL
        // under it is still a fixed place.
        check(qp::isAbsolutePath(choice.folder + L"\\"));
        check(fixed != choice.channel.has_value());
        if (choice.channel) {
            auto version = qp::folderVersion(choice.folder);
            check(version && *version >= qp::minimumRuntimeVersion);
        } else {
            check(choice.folder == qp::withoutTrailingSeparators(choice.folder));
        }
    } else {
        check(!choice.channel && choice.dllPath.empty());
    }
    if (choice.outcome == Outcome::notRegistered) {
        check(!fixed && !choice.searched.empty());
    }
    if (choice.dataFolderSource.kind == Kind::none) {
        check(choice.dataFolder == sources.callerDataFolder);
    } else {
        check(choice.dataFolder && qp::isAbsolutePath(*choice.dataFolder));
    }
    check(!qp::runtimeChoiceText(choice).empty());
    return 0;
}
