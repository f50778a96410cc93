#include "install/self_install.hpp"

namespace qp {

void selfInstall() noexcept {}

} // namespace qp
