// Feeds arbitrary bytes, in reads of a size the input chooses, to the stand-in's reader of the
// engine host's stream, and reads each line as the stand-in does. The lines handed over and the
// bytes left waiting must be the input exactly, and no line may crash the reader.
#include "tests/stand_in/wire.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t step = data[0] % 64 + 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    wire::LineReader reader;
    std::string seen;
    for (std::size_t at = 0; at < input.size(); at += step) {
        reader.feed(input.substr(at, step), [&](std::string line) {
            check(line.find('\n') == std::string::npos);
            seen += line + "\n";
            if (auto message = wire::Object::parse(line)) {
                (void)message->string(
                    "event"); // read as the stand-in reads them; any value will do
                (void)message->number("id");
                (void)message->boolean("isSuccess");
                (void)message->text("text16");
                (void)wire::unbase64(message->string("jpeg"));
                if (const wire::Value* nested = message->find("switches16")) {
                    (void)wire::stringArray(nested->raw);
                }
            }
        });
    }
    check(seen + std::string(reader.pending()) == input);
    return 0;
}
