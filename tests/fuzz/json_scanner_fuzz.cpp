// Feeds arbitrary text to the JSON scanner with two handlers, one asking for every string, number
// and key and one asking for none: asking must change neither the walk nor the verdict, and the
// depths must step as brackets do.
#include "message_parsing/json_scanner.hpp"
#include "tests/fuzz/fuzz_units.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Every value and key as depth * 8 + kind, keys as kind 7.
template <bool Asks>
struct Walk {
    std::vector<std::size_t> events;

    bool value(std::size_t depth, qp::JsonKind kind) {
        // One top-level value, and a member or element only one level below the one before.
        check(depth > 0 ? !events.empty() && depth <= events.back() / 8 + 1 : events.empty());
        events.push_back(depth * 8 + static_cast<std::size_t>(kind));
        return Asks;
    }
    void string(std::wstring_view) { check(Asks); }
    void number(const qp::JsonNumber& number) {
        check(Asks && !number.integerDigits.empty());
        check(number.integerDigits.size() == 1 || number.integerDigits[0] != L'0');
    }
    bool wantsKey(std::size_t depth) {
        check(depth > 0);
        events.push_back(depth * 8 + 7);
        return Asks;
    }
    void key(std::wstring_view) { check(Asks); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring text = unitsFromBytes(data, size);
    qp::JsonScanner<Walk<true>> asking(text);
    qp::JsonScanner<Walk<false>> indifferent(text);
    const bool ok = asking.scan();
    check(indifferent.scan() == ok);
    check(asking.error() == indifferent.error() && ok == asking.error().empty());
    check(asking.handler().events == indifferent.handler().events);
    return 0;
}
