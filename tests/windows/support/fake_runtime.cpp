/*
 * Implements the helpers for driving the fake WebView2 runtime from a test: building its script
 * file line by line, reading its log, copying the program and the fake loader into test folders,
 * and writing or removing the registry entries a loader consults. These entries are channel
 * registrations under EdgeUpdate ClientState and WebView2 policies. The registration helpers share
 * one Hive choice: per-machine means HKEY_LOCAL_MACHINE in its 32-bit view, per-user means
 * HKEY_CURRENT_USER. RegisteredFakeRuntime and ScopedPolicy undo their own registry writes in
 * their destructors. removeRuntimeRegistrations and removeWebView2Policies clear whatever is left,
 * across all four channels and both roots.
 */
#include "tests/windows/support/fake_runtime.hpp"

#include "tests/fake_runtime/quoted_text.hpp"

#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <sstream>

namespace qp::test {

namespace {

// The ClientState keys of the channels Stable, Beta, Dev and Canary.
const wchar_t* const clientStateKeys[] = {
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};
// Root of the policy tree: ScopedPolicy appends "\<policy>" to it, and removeWebView2Policies
// deletes the whole tree under it.
constexpr wchar_t policiesKey[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2";

// A registry root paired with a WOW64 view flag that is OR'd into every access mask, so creating
// and opening a registration reach the same view.
struct Hive {
    HKEY root;
    REGSAM view;
};

Hive hiveOf(RegisteredFakeRuntime::Scope scope) {
    return scope == RegisteredFakeRuntime::Scope::perMachine
               ? Hive{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}
               : Hive{HKEY_CURRENT_USER, 0};
}

// channel indexes clientStateKeys unchecked, so it must be 0 to 3. A failed create returns through
// ASSERT_EQ before any value is written.
void setRegistration(Hive hive, int channel, const std::wstring& folder) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(hive.root, clientStateKeys[channel], 0, nullptr, 0,
                                     KEY_SET_VALUE | hive.view, nullptr, &key, nullptr);
    ASSERT_EQ(status, ERROR_SUCCESS) << "cannot create the ClientState key";
    status =
        RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    // The key is closed before the second assertion, which may return early, so the handle is
    // released either way.
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS) << "cannot set EBWebView";
}

// Does nothing when the key is absent. Only the EBWebView value is deleted; the ClientState key
// itself stays.
void deleteRegistration(Hive hive, int channel) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive.root, clientStateKeys[channel], 0, KEY_SET_VALUE | hive.view, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueW(key, L"EBWebView");
        RegCloseKey(key);
    }
}

// No view flag is added here, so policies go to the caller's default registry view.
void setPolicy(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD type,
               const void* data, DWORD bytes) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    ASSERT_EQ(status, ERROR_SUCCESS) << "cannot create the policy key";
    status = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS) << "cannot set the policy value";
}

// Always eight lowercase digits after 0x, e.g. S_OK gives "0x00000000". The result is 11
// characters with the null, well inside the 16-byte buffer.
std::string hex32(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", value);
    return text;
}

} // namespace

std::wstring fakeDir() {
    return binFile(L"fake");
}

FakeScript::FakeScript(std::wstring path) : path_(std::move(path)) {
    // Writes the empty text straight away, so the file exists from construction even with no
    // directives.
    writeFileBytes(path_, text_);
}

// The whole accumulated text is written again after each directive, so the file always matches
// text_. The directive itself is not checked.
FakeScript& FakeScript::line(const std::string& directive) {
    text_ += directive + "\n";
    writeFileBytes(path_, text_);
    return *this;
}

FakeScript& FakeScript::entryResult(HRESULT result) {
    return line("entry-result " + hresultText(result));
}
FakeScript& FakeScript::environmentResult(HRESULT result) {
    return line("environment-result " + hresultText(result));
}
FakeScript& FakeScript::controllerResult(HRESULT result) {
    return line("controller-result " + hresultText(result));
}
FakeScript& FakeScript::controllerDelayMs(unsigned milliseconds) {
    return line("controller-delay-ms " + std::to_string(milliseconds));
}
FakeScript& FakeScript::settingsResult(HRESULT result) {
    return line("settings-result " + hresultText(result));
}
FakeScript& FakeScript::devToolsResult(HRESULT result) {
    return line("devtools-result " + hresultText(result));
}
FakeScript& FakeScript::contextMenusResult(HRESULT result) {
    return line("contextmenus-result " + hresultText(result));
}
FakeScript& FakeScript::messageString(const std::wstring& text) {
    return line("message-string " + jsonLiteral(text));
}
FakeScript& FakeScript::messageJson(const std::string& json) {
    return line("message-json " + json);
}
FakeScript& FakeScript::messageStringRepeat(unsigned times, const std::wstring& text) {
    return line("message-string-repeat " + std::to_string(times) + " " + jsonLiteral(text));
}
FakeScript& FakeScript::permission(int kind, const std::wstring& uri) {
    return line("permission " + std::to_string(kind) + " " + jsonLiteral(uri));
}
FakeScript& FakeScript::acceleratorKey(unsigned virtualKey) {
    return line("accelerator-key " + std::to_string(virtualKey));
}
FakeScript& FakeScript::eventDelayMs(unsigned milliseconds) {
    return line("event-delay-ms " + std::to_string(milliseconds));
}

FakeScript& FakeScript::processFailed(int kind) {
    return line("process-failed " + std::to_string(kind));
}
// The kinds follow the directive separated by spaces: {2, 2} gives "process-failed 2 2", and an
// empty list gives a bare "process-failed".
FakeScript& FakeScript::processFailed(std::initializer_list<int> kinds) {
    std::string directive = "process-failed";
    for (int kind : kinds) {
        directive += " " + std::to_string(kind);
    }
    return line(directive);
}
FakeScript& FakeScript::nextEntryResult(HRESULT result) {
    return line("next-entry-result " + hresultText(result));
}
FakeScript& FakeScript::nextEnvironmentResult(HRESULT result) {
    return line("next-environment-result " + hresultText(result));
}
FakeScript& FakeScript::nextControllerResult(HRESULT result) {
    return line("next-controller-result " + hresultText(result));
}
// E.g. failingStarts(2, "environment", E_FAIL) writes "failing-starts 2 environment 0x80004005".
FakeScript& FakeScript::failingStarts(unsigned count, const std::string& where, HRESULT result) {
    return line("failing-starts " + std::to_string(count) + " " + where + " " +
                hresultText(result));
}

// Both files sit in the test's folder. Constructing script here already writes its empty file.
FakeFiles::FakeFiles(const TempDir& dir)
    : log(dir / L"fake-log.txt"), script(dir / L"fake-script.txt") {}

EnvChanges FakeFiles::env() const {
    return {{L"QP_FAKE_LOG", log}, {L"QP_FAKE_SCRIPT", script.path()}};
}

// An unreadable or missing log reads as empty and yields no lines. getline drops only the '\n', so
// any '\r' stays in the line.
std::vector<std::string> readFakeLog(const std::wstring& path) {
    std::vector<std::string> lines;
    std::istringstream text(readFileBytes(path).value_or(""));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool waitForLogLine(const std::wstring& path, const std::string& prefix,
                    std::chrono::milliseconds timeout) {
    // Each poll rereads and splits the whole log file.
    return waitUntil([&] { return !logLinesStartingWith(readFakeLog(path), prefix).empty(); },
                     timeout);
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

std::vector<std::string> logLinesStartingWith(const std::vector<std::string>& log,
                                              const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : log) {
        if (line.starts_with(prefix)) {
            found.push_back(line);
        }
    }
    return found;
}

std::string quotedText(const std::wstring& text) {
    return fakelog::quotedText(text);
}

std::string hresultText(HRESULT value) {
    return hex32(static_cast<unsigned long>(value));
}

// No padding, unlike hresultText: a window handle 0x1a2b gives "0x1a2b", and null gives "0x0".
std::string hwndText(HWND window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
    return text;
}

std::string jsonLiteral(const std::wstring& text) {
    // The log's quoting is a valid JSON string literal too: only " and \ escaped, \uXXXX else.
    return quotedText(text);
}

void placeFakeLoader(const std::wstring& folder) {
    copyFileOrFail(fakeDir() + L"\\WebView2Loader.dll", folder + L"\\WebView2Loader.dll");
}

std::wstring programUnderTest() {
    // The first call, with no buffer, returns the size the value needs including its null; zero is
    // taken to mean the variable is unset.
    DWORD size = GetEnvironmentVariableW(L"QP_TEST_PROGRAM", nullptr, 0);
    if (size == 0) {
        return binFile(L"QuarndelPro.exe");
    }
    std::wstring path(size, L'\0');
    // The second call returns the characters copied without the null, so the resize trims the
    // terminator from the string.
    path.resize(GetEnvironmentVariableW(L"QP_TEST_PROGRAM", path.data(), size));
    return path;
}

std::wstring programCopy(TempDir& dir, const std::wstring& program) {
    // The counter is shared by every call in the process, so repeated copies in one dir land in
    // program-1, program-2 and so on, never in the same folder.
    static unsigned counter = 0;
    std::wstring folder = dir / (L"program-" + std::to_wstring(++counter));
    makeDirs(folder);
    std::wstring exe = folder + L"\\QuarndelPro.exe";
    // An empty program means the program under test; otherwise the named file in the bin folder.
    copyFileOrFail(program.empty() ? programUnderTest() : binFile(program), exe);
    return exe;
}

SingleThreadedApartment::SingleThreadedApartment()
    : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    EXPECT_TRUE(initialised_) << "this thread is already in another apartment";
}

SingleThreadedApartment::~SingleThreadedApartment() {
    if (initialised_) {
        CoUninitialize();
    }
}

// Four channels in two hives: eight value deletions, each skipped quietly when nothing is there.
void removeRuntimeRegistrations() {
    for (int channel = 0; channel < 4; ++channel) {
        deleteRegistration(hiveOf(RegisteredFakeRuntime::Scope::perMachine), channel);
        deleteRegistration(hiveOf(RegisteredFakeRuntime::Scope::perUser), channel);
    }
}

void removeWebView2Policies() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        // Results are ignored, so a root without the policy tree is fine. No view flag is passed
        // here.
        RegDeleteTreeW(root, policiesKey);
    }
}

ScopedPolicy::ScopedPolicy(HKEY root, const std::wstring& policy, const std::wstring& name,
                           DWORD type, const void* data, DWORD bytes)
    : root_(root), key_(std::wstring(policiesKey) + L"\\" + policy), name_(name) {
    setPolicy(root_, key_, name_, type, data, bytes);
}

ScopedPolicy::ScopedPolicy(HKEY root, const std::wstring& policy, const std::wstring& name,
                           const std::wstring& text)
    : ScopedPolicy(root, policy, name, REG_SZ, text.c_str(),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) {}

// number is a by-value parameter whose address is only read during the delegated constructor,
// which writes it at once.
ScopedPolicy::ScopedPolicy(HKEY root, const std::wstring& policy, const std::wstring& name,
                           DWORD number)
    : ScopedPolicy(root, policy, name, REG_DWORD, &number, sizeof number) {}

// Deletes only the value, leaving the policy key behind. It stays silent when the key is already
// gone.
ScopedPolicy::~ScopedPolicy() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, name_.c_str());
        RegCloseKey(key);
    }
}

RegisteredFakeRuntime::RegisteredFakeRuntime() : RegisteredFakeRuntime(Options{}) {}

RegisteredFakeRuntime::RegisteredFakeRuntime(Options options)
    : options_(std::move(options)), versionFolder_(root_ / options_.version) {
    std::wstring dllFolder = versionFolder_ + L"\\EBWebView\\x64";
    // The folder is made even when installDll is false, so that case has the full folder path with
    // no DLL in it.
    makeDirs(dllFolder);
    if (options_.installDll) {
        copyFileOrFail(fakeDir() + L"\\EmbeddedBrowserWebView.dll", dllPath());
    }
    if (options_.registered) {
        setRegistration(hiveOf(options_.scope), options_.channel, versionFolder_);
    }
}

// Only the registration is undone here. The files go with root_.
RegisteredFakeRuntime::~RegisteredFakeRuntime() {
    if (options_.registered) {
        deleteRegistration(hiveOf(options_.scope), options_.channel);
    }
}

std::wstring RegisteredFakeRuntime::dllPath() const {
    return versionFolder_ + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

} // namespace qp::test
