// The browser engine: drives a real browser through the native engine host. Until it is built,
// choosing it gives the scripted engine.
#include "tests/fake_runtime/runtime_objects.hpp"

namespace fake {

std::shared_ptr<Engine> makeBrowserEngine() {
    return makeScriptedEngine();
}

} // namespace fake
