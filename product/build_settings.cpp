// The settings given when the build is configured, out of line: the one file that reads the
// generated build_config.hpp, so that a program built with other settings compiles this file
// again and links no second definition of them.
#include "product/identity.hpp"

#include "build_config.hpp"

namespace qp {

constinit const std::wstring_view homeURL = build::homeURL;
constinit const std::wstring_view homeHost = build::homeHost;
constinit const std::wstring_view runtimeDownloadURL = build::runtimeDownloadURL;

} // namespace qp
