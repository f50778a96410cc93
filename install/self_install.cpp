#include "install/self_install.hpp"

#include "app/identity.hpp"
#include "app/local_app_data.hpp"
#include "install/shortcuts.hpp"
#include "win/files.hpp"
#include "win/module_path.hpp"

namespace qp {
namespace {

// Writes the whole of `source` to `staging` and makes it durable. Only a true result means the
// staging file may replace the installed copy; a false one may leave a partial staging file,
// which the next copy truncates.
[[nodiscard]] bool writeStagingCopy(HANDLE source, const std::wstring& staging) noexcept {
    UniqueFile copy = createTruncated(staging);
    if (!copy) {
        return false;
    }
    if (!copyContent(source, copy.get())) {
        return false;
    }
    // Flushed before the rename, so that a power cut never leaves a truncated executable at
    // the place the shortcuts point to.
    return flushAndClose(copy);
}

// The copy goes through the staging file and replaces the installed one in a single rename:
// while the installed copy can't be replaced (it is running, or read-only) it stays whole.
void refreshInstalledCopy(const std::wstring& self, const std::wstring& dir,
                          const std::wstring& staging, const std::wstring& installed) noexcept {
    (void)createDirectories(dir); // a failure shows in the steps below
    UniqueFile source = openForReading(self);
    if (!source) {
        return;
    }
    if (writeStagingCopy(source.get(), staging)) {
        (void)replaceFile(staging, installed);
    }
}

} // namespace

void selfInstall() noexcept {
    try {
        const std::wstring base = localAppData();
        if (base.empty()) {
            return;
        }
        const std::wstring dir = installDir(base);
        const std::wstring installed = installedExe(base);
        const std::wstring self = runningExecutablePath();
        if (self.empty()) {
            return;
        }
        // Paths only, never contents: a start from anywhere else refreshes the installed copy.
        if (!samePath(self, installed)) {
            refreshInstalledCopy(self, dir, stagingExe(base), installed);
        }
        if (!fileExists(installed)) {
            return;
        }
        makeShortcuts(dir, installed);
    } catch (...) {
        // Out of memory computing the paths: this start installs nothing.
    }
}

} // namespace qp
