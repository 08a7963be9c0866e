/*
 * Creates a pseudo-terminal and publishes its client side as a symlink, named after the port, in a
 * per-user directory. `Open` must run before `Publish`, because `Publish` links to the slave path
 * that `Open` recorded. `Close` unpublishes and then closes both descriptors. The destructor calls
 * `Close`, so an `Open` that fails partway still releases whatever it had opened.
 */
#include "sim/pty_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quenda_sim {
namespace {

std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// The directory must be ours and private: other users must not plant ports in it.
bool EnsurePrivateDirectory(const std::string& dir, std::string* error) {
    // An existing path is tolerated here; the `lstat` check below then decides. Using `lstat`
    // rather than `stat` means a symlink at this path fails the `S_ISDIR` test.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = Failure("cannot create " + dir);
        return false;
    }
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        *error = Failure("cannot inspect " + dir);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        *error = dir + " is not a directory of this user";
        return false;
    }
    return true;
}

std::string LinkTarget(const std::string& link) {
    std::vector<char> buf(4096);
    // `readlink` does not terminate the buffer, so the string is built from the returned length.
    // An error or an empty result gives "", which never matches a slave path in `Unpublish`.
    const ssize_t n = readlink(link.c_str(), buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::string PortDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty `XDG_RUNTIME_DIR` is treated like an unset one.
    if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/tessaro-ports";
    return "/tmp/tessaro-ports-" + std::to_string(getuid());
}

PtyPort::~PtyPort() { Close(); }

bool PtyPort::Open(std::string* error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        *error = Failure("posix_openpt");
        return false;
    }
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        *error = Failure("cannot unlock the pseudo-terminal");
        return false;
    }
    const char* name = ptsname(master_);
    if (name == nullptr) {
        *error = Failure("ptsname");
        return false;
    }
    slavePath_ = name;
    // This descriptor is kept for the port's lifetime: `UnreadByClient` and the line-state reads
    // go through it.
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        *error = Failure("cannot open " + slavePath_);
        return false;
    }
    // Answers are queued by the simulator itself; a client that does not read must not
    // stall it.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool PtyPort::Publish(const std::string& name, std::string* error) {
    const std::string dir = PortDirectory();
    if (!EnsurePrivateDirectory(dir, error)) return false;
    const std::string link = dir + "/" + name;
    struct stat st {};
    // A regular file or directory under the port name is refused rather than replaced; only an
    // existing symlink may be overwritten.
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        *error = link + " exists and is not a port link";
        return false;
    }
    // A new link under a temporary name replaces a stale one in a single step.
    const std::string temp = dir + "/." + name + ".new." + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(slavePath_.c_str(), temp.c_str()) != 0) {
        *error = Failure("cannot create " + temp);
        return false;
    }
    // `rename` replaces an existing link in one step, so a client never finds the name missing.
    if (rename(temp.c_str(), link.c_str()) != 0) {
        *error = Failure("cannot publish " + link);
        unlink(temp.c_str());
        return false;
    }
    linkPath_ = link;
    return true;
}

int PtyPort::UnreadByClient() const {
    int count = 0;
    // `FIONREAD` on the client side counts bytes queued for the client to read. If the ioctl
    // fails, 0 is reported.
    return ioctl(slave_, FIONREAD, &count) == 0 ? count : 0;
}

void PtyPort::Unpublish() {
    // Only our own link goes: another simulator may have taken the name meanwhile.
    if (!linkPath_.empty() && LinkTarget(linkPath_) == slavePath_) unlink(linkPath_.c_str());
    linkPath_.clear();
}

void PtyPort::Close() {
    Unpublish();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    slave_ = master_ = -1;
}

}  // namespace quenda_sim
