#include "install/self_install.hpp"

#include "install/shortcuts.hpp"
#include "product/identity.hpp"
#include "win/files.hpp"
#include "win/local_app_data.hpp"
#include "win/module_path.hpp"
#include "win/path_rules.hpp"
#include "win/path_syntax.hpp"

namespace qp {
namespace {

// The copy goes through the staging file and replaces the installed one in a single rename:
// while the installed copy can't be replaced (it is running, or read-only) it stays whole. The
// staging file is created new and held open alone from the first byte to the rename, which goes
// through that same handle: no other start or program can change or swap what is renamed, and a
// leftover that is a link is removed, never written through.
void refreshInstalledCopy(const std::wstring& self, const std::wstring& dir,
                          const std::wstring& staging, const std::wstring& installed,
                          TestHookBeforeRename testHookBeforeRename) noexcept {
    (void)createDirectories(dir); // a failure shows in the steps below
    UniqueFile source = openForReading(self);
    if (!source) {
        return;
    }
    (void)removeLeftover(staging); // whatever stays makes the creation fail
    UniqueFile copy = createNew(staging);
    if (!copy) {
        return;
    }
    // Flushed before the rename, so that a power cut never leaves a truncated executable at
    // the place the shortcuts point to. A copy that fails part-way stays as the staging file.
    if (!copyContent(source.get(), copy.get()) || !flushFile(copy.get())) {
        return;
    }
    if (testHookBeforeRename != nullptr) {
        testHookBeforeRename();
    }
    (void)renameOpenFile(copy.get(), installed); // a failure leaves both files as they are
}

} // namespace

void selfInstall(TestHookBeforeRename testHookBeforeRename) noexcept {
    try {
        // A relative LOCALAPPDATA ("AppData\Local", "C:Local", "\Users\x") would put the copy
        // in the current folder, for a start from Explorer the download folder.
        const std::wstring base = localAppData();
        if (!isAbsolutePath(base)) {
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
            refreshInstalledCopy(self, dir, stagingExe(base), installed, testHookBeforeRename);
        }
        // A folder or a device there would make shortcuts that open nothing.
        if (!isRegularFileAt(installed)) {
            return;
        }
        makeShortcuts(dir, installed);
    } catch (...) {
        // Out of memory computing the paths: this start installs nothing.
    }
}

void selfInstall() noexcept {
    selfInstall(nullptr);
}

} // namespace qp
