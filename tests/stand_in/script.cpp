/*
 * Reads the test's script file, named by QP_STAND_IN_SCRIPT, into a Script of results, delays,
 * flags and scripted events. readScript trims each line, skips blanks and '#' lines, splits off
 * the directive name at the first space and hands the rest to the matching entry of the directives
 * table. That entry's handler either sets a Script field or appends a ScriptedEvent; a line it
 * rejects is logged with its line number and skipped. Once the file is read, the per-path start
 * count decides whether failing-starts overrides a result for this start. The chosen Script and
 * the one-shot NextResults each live in a function-local static shared by the whole process.
 */
#include "tests/stand_in/script.hpp"

#include "tests/stand_in/call_log.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <tuple>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

namespace stand_in {

namespace {

// Holds a default-constructed Script until setCurrentScript replaces it, so currentScript never
// returns a dangling reference.
Script& scriptInUse() {
    static Script script;
    return script;
}

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    // The first call only measures the UTF-16 length, and the second fills a buffer of exactly
    // that size.
    int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

std::optional<unsigned long> parseNumber(const std::string& text, int base) {
    // Needed because strtoul on "" stops at the terminator at once and would otherwise read as a
    // valid 0.
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, base);
    // The whole text must be consumed: for "12x", end stops at 'x' and the value is rejected
    // rather than read as 12.
    if (*end != '\0') {
        return std::nullopt;
    }
    return value;
}

std::optional<HRESULT> parseHresult(const std::string& text) {
    auto value = parseNumber(text, 16); // strtoul accepts the 0x prefix itself
    if (!value) {
        return std::nullopt;
    }
    // Narrowing through uint32_t keeps the bit pattern, so a value with the top bit set, such as
    // 80000000, becomes a negative HRESULT that FAILED reports as a failure.
    return static_cast<HRESULT>(static_cast<std::uint32_t>(*value));
}

// A JSON string literal, kept as UTF-16 code units so that "\uD800" stays a lone surrogate.
// Returns the text and the rest of the line after the literal.
std::optional<std::pair<std::wstring, std::string>> parseJsonString(const std::string& text) {
    if (text.empty() || text[0] != '"') {
        return std::nullopt;
    }
    std::wstring out;
    // Plain bytes collect here and are converted together, so a multi-byte UTF-8 character is
    // never split across separate widen calls.
    std::string run; // unescaped UTF-8 bytes not yet converted
    auto flush = [&] {
        out += widen(run);
        run.clear();
    };
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            flush();
            // The closing quote ends the literal, and everything after it is returned for the
            // caller to check.
            return std::make_pair(out, text.substr(i + 1));
        }
        if (c != '\\') {
            run += c;
            continue;
        }
        // Flushing before the escape keeps the pending plain text ahead of the escaped character
        // in the output.
        flush();
        if (++i >= text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
        case '"':
            out += L'"';
            break;
        case '\\':
            out += L'\\';
            break;
        case '/':
            out += L'/';
            break;
        case 'b':
            out += L'\b';
            break;
        case 'f':
            out += L'\f';
            break;
        case 'n':
            out += L'\n';
            break;
        case 'r':
            out += L'\r';
            break;
        case 't':
            out += L'\t';
            break;
        case 'u': {
            // The four hex digits sit at i+1..i+4, and a closing quote must still follow them, so
            // i+4 has to be a valid index.
            if (i + 4 >= text.size()) {
                return std::nullopt;
            }
            auto unit = parseNumber(text.substr(i + 1, 4), 16);
            if (!unit) {
                return std::nullopt;
            }
            // The code unit is appended as it stands, with no pairing check, which is what lets a
            // lone surrogate through.
            out += static_cast<wchar_t>(*unit);
            i += 4;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    // The text ran out before a closing quote.
    return std::nullopt;
}

std::string trim(const std::string& text) {
    // Only space, tab and CR count as blanks, and a line made only of them trims to empty.
    // Example: "  a b \r" gives "a b".
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Splits "name rest" at the first blank.
std::pair<std::string, std::string> splitWord(const std::string& text) {
    // Only a space splits the text, not a tab. Example: "dpi-changed 144 0,0,800,600" gives
    // "dpi-changed" and "144 0,0,800,600"; with no space, the rest is empty.
    size_t blank = text.find(' ');
    if (blank == std::string::npos) {
        return {text, {}};
    }
    return {text.substr(0, blank), trim(text.substr(blank + 1))};
}

// The directives' value forms, each filling a field of the script or adding an event.
template <HRESULT Script::*Field>
bool result(const std::string& value, Script& script) {
    // The pointer-to-member picks which HRESULT field one instantiation fills; a value that fails
    // to parse leaves that field untouched.
    auto parsed = parseHresult(value);
    if (parsed) {
        script.*Field = *parsed;
    }
    return parsed.has_value();
}

template <DWORD Script::*Field>
bool delay(const std::string& value, Script& script) {
    auto parsed = parseNumber(value, 10);
    if (parsed) {
        script.*Field = static_cast<DWORD>(*parsed);
    }
    return parsed.has_value();
}

template <bool Script::*Field>
bool flag(const std::string& value, Script& script) {
    // A flag takes no value, so any text after the name rejects the line and the field keeps its
    // false default.
    if (!value.empty()) {
        return false;
    }
    script.*Field = true;
    return true;
}

// An unreadable value still arms the entry (with S_OK: a start that never completes).
bool entryResult(const std::string& value, Script& script) {
    auto parsed = parseHresult(value);
    script.entryResult = parsed.value_or(S_OK);
    return parsed.has_value();
}

bool dpiChanged(const std::string& value, Script& script) {
    ScriptedEvent event{ScriptedEvent::Kind::dpiChanged, {}, 0};
    auto [dpi, rest] = splitWord(value);
    // Expects "<dpi> <left>,<top>,<right>,<bottom>", for example "144 10,20,810,620"; both the
    // number and all four coordinates must read, or no event is added.
    auto number = parseNumber(dpi, 10);
    if (!number ||
        std::sscanf(rest.c_str(), "%ld,%ld,%ld,%ld", &event.suggested.left, &event.suggested.top,
                    &event.suggested.right, &event.suggested.bottom) != 4) {
        return false;
    }
    event.dpi = static_cast<UINT>(*number);
    script.events.push_back(event);
    return true;
}

// A JSON string literal and nothing after it.
std::optional<std::wstring> wholeLiteral(const std::string& value) {
    auto literal = parseJsonString(value);
    if (!literal || !trim(literal->second).empty()) {
        return std::nullopt;
    }
    return literal->first;
}

bool messageString(const std::string& value, Script& script) {
    auto text = wholeLiteral(value);
    if (text) {
        script.events.push_back({ScriptedEvent::Kind::stringMessage, *text, 0});
    }
    return text.has_value();
}

bool messageJson(const std::string& value, Script& script) {
    // The value is widened verbatim and never parsed, so its JSON is passed on unchecked.
    script.events.push_back({ScriptedEvent::Kind::jsonMessage, widen(value), 0});
    return true;
}

// `<n> <json-string>`: a count and a string.
std::optional<std::pair<unsigned long, std::wstring>> countedLiteral(const std::string& value) {
    // Example: "3 \"ab\"" gives count 3 and text "ab". The literal must be the last thing on the
    // line.
    auto [count, rest] = splitWord(value);
    auto times = parseNumber(count, 10);
    auto text = wholeLiteral(rest);
    if (!times || !text) {
        return std::nullopt;
    }
    return std::pair(*times, std::move(*text));
}

bool messageStringRepeat(const std::string& value, Script& script) {
    auto counted = countedLiteral(value);
    if (!counted) {
        return false;
    }
    const auto& [times, piece] = *counted;
    std::wstring text;
    // Example: count 3 of "ab" reserves 6 units and builds "ababab"; a count of 0 yields one empty
    // string message.
    text.reserve(piece.size() * times);
    for (unsigned long i = 0; i < times; ++i) {
        text += piece;
    }
    script.events.push_back({ScriptedEvent::Kind::stringMessage, std::move(text), 0});
    return true;
}

bool messageStringFlood(const std::string& value, Script& script) {
    auto counted = countedLiteral(value);
    if (!counted) {
        return false;
    }
    // One event carries the count, and the engine's flood later posts that many separate
    // deliveries of the text.
    ScriptedEvent event{ScriptedEvent::Kind::messageFlood, std::move(counted->second), 0};
    event.count = counted->first;
    script.events.push_back(std::move(event));
    return true;
}

bool permission(const std::string& value, Script& script) {
    // Expects "<kind> <json-string>"; the kind is stored as a plain int in permissionKind.
    auto [kind, rest] = splitWord(value);
    auto number = parseNumber(kind, 10);
    auto uri = wholeLiteral(rest);
    if (!number || !uri) {
        return false;
    }
    script.events.push_back({ScriptedEvent::Kind::permission, *uri, static_cast<int>(*number)});
    return true;
}

bool acceleratorKey(const std::string& value, Script& script) {
    auto key = parseNumber(value, 10);
    // Keys above 0xFF are rejected, keeping the value within the byte range of virtual-key codes.
    if (!key || *key > 0xFF) {
        return false;
    }
    ScriptedEvent event;
    event.kind = ScriptedEvent::Kind::acceleratorKey;
    event.virtualKey = static_cast<UINT>(*key);
    script.events.push_back(event);
    return true;
}

// process-failed <kind> [<kind>...]: several kinds are raised in one go.
bool processFailed(const std::string& value, Script& script) {
    ScriptedEvent event;
    event.kind = ScriptedEvent::Kind::processFailed;
    // Takes words until none are left. Example: "1 2" gives kinds [1, 2], and a single non-number
    // word rejects the whole line.
    for (auto [word, rest] = splitWord(value); !word.empty();
         std::tie(word, rest) = splitWord(rest)) {
        auto kind = parseNumber(word, 10);
        if (!kind) {
            return false;
        }
        event.processFailedKinds.push_back(static_cast<int>(*kind));
    }
    // A line with no kinds at all is rejected rather than adding an event that raises nothing.
    if (event.processFailedKinds.empty()) {
        return false;
    }
    script.events.push_back(event);
    return true;
}

// <n> [failed-completion-first|failed-completion-after]
std::optional<RendererExits> parseRendererExits(const std::string& value) {
    auto [count, completion] = splitWord(value);
    // The empty word matches a bare count, so "2" means two navigations with no failed completion;
    // any word not in this table rejects the line.
    const std::pair<const char*, RendererExits::Completion> completions[] = {
        {"", RendererExits::Completion::none},
        {"failed-completion-first", RendererExits::Completion::failedFirst},
        {"failed-completion-after", RendererExits::Completion::failedAfter},
    };
    auto number = parseNumber(count, 10);
    auto found =
        std::find_if(std::begin(completions), std::end(completions),
                     [&word = completion](const auto& entry) { return word == entry.first; });
    if (!number || found == std::end(completions)) {
        return std::nullopt;
    }
    // Both the count and the completion word must be valid before a RendererExits is built.
    return RendererExits{static_cast<DWORD>(*number), found->second};
}

bool rendererExitsBeforeCommit(const std::string& value, Script& script) {
    auto exits = parseRendererExits(value);
    if (exits) {
        script.rendererExitsBeforeCommit = *exits;
    }
    return exits.has_value();
}

bool nextRendererExits(const std::string& value, Script& script) {
    auto exits = parseRendererExits(value);
    if (exits) {
        ScriptedEvent event;
        event.kind = ScriptedEvent::Kind::nextRendererExits;
        event.rendererExits = *exits;
        script.events.push_back(event);
    }
    return exits.has_value();
}

bool hostClockJump(const std::string& value, Script& script) {
    auto milliseconds = parseNumber(value, 10);
    if (!milliseconds) {
        return false;
    }
    ScriptedEvent event;
    event.kind = ScriptedEvent::Kind::hostClockJump;
    event.milliseconds = *milliseconds;
    script.events.push_back(event);
    return true;
}

std::optional<FailingStarts> parseFailingStarts(const std::string& value) {
    auto [count, rest] = splitWord(value);
    // Expects "<count> <place> <hex>", for example "2 controller <hex>"; the place must be one of
    // the five words below.
    auto [where, result] = splitWord(rest);
    const std::pair<const char*, FailingStarts::Where> places[] = {
        {"entry", FailingStarts::Where::entry},
        {"environment", FailingStarts::Where::environment},
        {"controller", FailingStarts::Where::controller},
        {"script", FailingStarts::Where::script},
        {"browser", FailingStarts::Where::browser},
    };
    FailingStarts failing;
    auto number = parseNumber(count, 10);
    auto code = parseHresult(result);
    auto place = std::find_if(std::begin(places), std::end(places),
                              [&word = where](const auto& entry) { return word == entry.first; });
    if (!number || !code || place == std::end(places)) {
        return std::nullopt;
    }
    failing.count = *number;
    failing.where = place->second;
    failing.result = *code;
    return failing;
}

// A line that can't be read leaves an earlier one in force.
template <bool FromFirst>
bool failingStarts(const std::string& value, Script& script) {
    auto failing = parseFailingStarts(value);
    if (failing) {
        // The template argument records which directive name was used; a later valid line replaces
        // the earlier setting entirely, fromFirst included.
        failing->fromFirst = FromFirst;
        script.failingStarts = failing;
    }
    return failing.has_value();
}

// The starts with the script at `path`, the current one included: a test that runs several
// starts in one process, each with a script of its own, counts each script's from 1.
unsigned long countStart(const std::wstring& path) {
    static std::wstring counted;
    static unsigned long starts = 0;
    // A different path restarts the count. Example: paths A, A, B, A count 1, 2, 1, 1.
    if (path != counted) {
        counted = path;
        starts = 0;
    }
    return ++starts;
}

// Makes this start fail where failing-starts says, when it is one of the starts it names.
void applyFailingStarts(Script& script, unsigned long start) {
    if (!script.failingStarts) {
        return;
    }
    // The starts it fails, counted from 1: from the first, or from the one after it.
    const unsigned long first = script.failingStarts->fromFirst ? 1 : 2;
    // Example: failing-starts with count 2 gives first = 2, so starts 2 and 3 fail; for start 4,
    // 4-2 = 2 is not below 2. Checking start < first first keeps the subtraction from wrapping.
    if (start < first || start - first >= script.failingStarts->count) {
        return;
    }
    const FailingStarts& failing = *script.failingStarts;
    const char* where = "entry";
    switch (failing.where) {
    case FailingStarts::Where::entry:
        // Setting the optional entryResult makes the engine's start return this result directly,
        // without starting the dispatcher.
        script.entryResult = failing.result;
        break;
    case FailingStarts::Where::environment:
        script.environmentResult = failing.result;
        where = "environment";
        break;
    case FailingStarts::Where::controller:
        script.controllerResult = failing.result;
        where = "controller";
        break;
    case FailingStarts::Where::script:
        script.addScriptResult = failing.result;
        where = "script";
        break;
    case FailingStarts::Where::browser:
        // At browser the result sets no field; it only appears in the log line below.
        script.browserExitsWhileStarting = true;
        where = "browser";
        break;
    }
    logLine("StandIn.FailingStart " + std::to_string(start) + " " + where + " " +
            hresultText(failing.result));
}

template <ScriptedEvent::Kind Kind>
bool armed(const std::string& value, Script& script) {
    // Only an event is queued here: the one-shot result is armed when the engine plays the event,
    // not when the script is read.
    auto parsed = parseHresult(value);
    if (parsed) {
        ScriptedEvent event;
        event.kind = Kind;
        event.result = *parsed;
        script.events.push_back(event);
    }
    return parsed.has_value();
}

struct Directive {
    const char* name;
    // Handlers return false when they cannot read the value, which tells readScript to log the
    // line.
    bool (*apply)(const std::string& value, Script& script); // false: the value is not understood
};

// Every directive the script knows (SCRIPT.md, beside this file, describes them; a directive is
// added here and there).
constexpr Directive directives[] = {
    {"entry-result", &entryResult},
    {"environment-result", &result<&Script::environmentResult>},
    {"controller-result", &result<&Script::controllerResult>},
    {"add-script-result", &result<&Script::addScriptResult>},
    {"settings-result", &result<&Script::settingsResult>},
    {"devtools-result", &result<&Script::devToolsResult>},
    {"contextmenus-result", &result<&Script::contextMenusResult>},
    {"controller-delay-ms", &delay<&Script::controllerDelayMs>},
    {"event-delay-ms", &delay<&Script::eventDelayMs>},
    {"environment-delay-ms", &delay<&Script::environmentDelayMs>},
    {"add-script-delay-ms", &delay<&Script::addScriptDelayMs>},
    {"browser-exit-ms", &delay<&Script::browserExitMs>},
    {"folder-held-at-start-ms", &delay<&Script::folderHeldAtStartMs>},
    {"no-browser-process-exited", &flag<&Script::noBrowserProcessExited>},
    {"no-environment5", &flag<&Script::noEnvironment5>},
    {"browser-exit-reported-first", &flag<&Script::browserExitReportedFirst>},
    {"renderer-exits-before-commit", &rendererExitsBeforeCommit},
    {"events-in-modal-loop", &flag<&Script::eventsInModalLoop>},
    {"deliver-delayed-on-window-destroy", &flag<&Script::deliverDelayedOnWindowDestroy>},
    {"events-back-to-back", &flag<&Script::eventsBackToBack>},
    {"watch-restart-registration", &flag<&Script::watchRestartRegistration>},
    {"failing-starts", &failingStarts<false>},
    {"failing-first-starts", &failingStarts<true>},
    {"dpi-changed", &dpiChanged},
    {"message-string", &messageString},
    {"message-json", &messageJson},
    {"message-string-repeat", &messageStringRepeat},
    {"message-string-flood", &messageStringFlood},
    {"permission", &permission},
    {"accelerator-key", &acceleratorKey},
    {"process-failed", &processFailed},
    {"host-clock-jump", &hostClockJump},
    {"next-entry-result", &armed<ScriptedEvent::Kind::nextEntryResult>},
    {"next-environment-result", &armed<ScriptedEvent::Kind::nextEnvironmentResult>},
    {"next-controller-result", &armed<ScriptedEvent::Kind::nextControllerResult>},
    {"next-renderer-exits-before-commit", &nextRendererExits},
};

// A linear search for an exact, case-sensitive name; an unknown name returns false and is logged
// like a bad value.
bool applyDirective(const std::string& name, const std::string& value, Script& script) {
    for (const Directive& directive : directives) {
        if (name == directive.name) {
            return directive.apply(value, script);
        }
    }
    return false;
}

} // namespace

Script readScript() {
    Script script;
    wchar_t path[MAX_PATH * 2];
    // GetEnvironmentVariableW returns 0 when the variable is unset and the needed size when the
    // buffer is too small, so both cases fall back to the defaults.
    DWORD length = GetEnvironmentVariableW(L"QP_STAND_IN_SCRIPT", path, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2) {
        return script;
    }
    // The start is counted before the file is opened, so a start whose file is missing still
    // advances the count.
    const unsigned long start = countStart(std::wstring(path, length));
    // Binary mode keeps any CR at the end of a line, and trim removes it; a file that fails to
    // open gives no lines and so the defaults.
    std::ifstream file(std::filesystem::path(std::wstring(path, length)), std::ios::binary);
    std::string line;
    // Every line is counted, comments and blanks included, so the logged number matches the line
    // in the file.
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        std::string text = trim(line);
        if (text.empty() || text[0] == '#') {
            continue;
        }
        auto [name, value] = splitWord(text);
        if (!applyDirective(name, value, script)) {
            logLine("StandIn.ScriptError " + std::to_string(number) + " " +
                    quotedText(widen(text)));
        }
    }
    // Applied only after every line is read, so failing-starts overrides a *-result directive
    // wherever that directive appears in the file.
    applyFailingStarts(script, start);
    return script;
}

// One instance serves the whole process and is not reset by readScript, so a result armed in one
// start can apply in the next.
NextResults& nextResults() {
    static NextResults armed;
    return armed;
}

std::optional<HRESULT> takeNext(std::optional<HRESULT>& armed) {
    // Returns the armed value and leaves it empty, so each armed result is used at most once.
    return std::exchange(armed, std::nullopt);
}

const Script& currentScript() {
    return scriptInUse();
}

void setCurrentScript(Script script) {
    // Replaces the Script that currentScript returns; a reference taken from an earlier
    // currentScript call now refers to the new contents.
    scriptInUse() = std::move(script);
}

} // namespace stand_in
