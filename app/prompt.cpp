#include "app/prompt.hpp"

namespace qp {

void runtimeMissingPrompt() noexcept {}

int msgBox(std::string_view, std::string_view, unsigned) noexcept {
    return 0;
}

void openURL(std::wstring_view) noexcept {}

} // namespace qp
