// SPDX-License-Identifier: Apache-2.0
#include "TrustedPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace vxsim {
namespace {

// As the kernel's own limit on links met in one resolution.
constexpr int kMaxLinks = 40;

// Empty pieces are dropped, so "/a//b/" and "a/b" both give {a, b}: a leading slash has to be
// tested on the string itself, and a trailing one leaves no trace. "." and ".." are kept for the
// walk to interpret.
std::deque<std::string> componentsOf(const std::string& path) {
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.emplace_back(path, start, end - start);
        }
        start = end + 1;
    }
    return parts;
}

// Cuts text alone, which is right only because the path given holds no links or dots. "/a/b" gives
// "/a"; "/a" and "/" both give "/", so climbing stops at the root.
std::string parentOf(const std::string& real) {
    const size_t slash = real.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : real.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(-1); }
    // The argument is evaluated before the old descriptor closes, so a new one may be opened
    // relative to the one it replaces.
    void reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

std::string ownerText(uid_t uid) {
    return "user " + std::to_string(uid);
}

bool resolveSteps(const std::string& path, TrustedFile& file, std::string& problem,
                  bool keepLastLink);

}  // namespace

// With a folder of mode 1777 owned by user 0 and an effective user 1000, links of users 0 and 1000
// pass and one of user 1001 does not. A folder lacking either the sticky bit or write permission
// for others passes any link.
bool mayFollowLink(unsigned folderMode, unsigned folderOwner, unsigned linkOwner) {
    const bool shared = (folderMode & S_ISVTX) != 0 && (folderMode & S_IWOTH) != 0;
    return !shared || linkOwner == ::geteuid() || linkOwner == folderOwner;
}

// A false return with file.error at 0 means a refused link. Steps that set no code of their own,
// such as the one for an empty path, report the ENOENT set here.
bool resolveTrusted(const std::string& path, TrustedFile& file, std::string& problem,
                    bool keepLastLink) {
    // Every failure but a refused link leaves the system's error behind.
    file.error = ENOENT;
    const bool resolved = resolveSteps(path, file, problem, keepLastLink);
    if (resolved) {
        file.error = 0;
    }
    return resolved;
}

namespace {

// Walks one component at a time, holding a descriptor of the folder reached and keeping its
// link-free name in `real`. Each lookup starts from that descriptor, so renaming a folder already
// passed cannot divert the walk. The two must move together at every step.
bool resolveSteps(const std::string& path, TrustedFile& file, std::string& problem,
                  bool keepLastLink) {
    if (path.empty()) {
        problem = "an empty path names no file";
        return false;
    }
    std::string real = "/";
    std::string start = "/";
    // A relative path is walked from the root too: "../t" in /srv/x becomes srv, x, .., t.
    if (path[0] != '/') {
        char here[PATH_MAX];
        if (::realpath(".", here) == nullptr) {
            problem = "cannot resolve " + path + ": the working folder: " + std::strerror(errno);
            return false;
        }
        start = here;
    }
    Fd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::deque<std::string> left = componentsOf(start);
    for (const std::string& part : componentsOf(path)) {
        left.push_back(part);
    }
    // The path's own last component stays at the back until it is taken;
    // links met before it are spliced in at the front.
    bool ownLastAhead = true;
    int links = 0;
    std::string lastName;
    while (!left.empty()) {
        const std::string part = left.front();
        left.pop_front();
        const bool last = left.empty();
        // True at most once, for the final component of the caller's path; what a link there
        // splices in comes later and does not count.
        const bool ownLast = last && ownLastAhead;
        if (last) {
            ownLastAhead = false;
        }
        if (part == ".") {
            continue;
        }
        // Links before this point are already resolved, so the parent of the held folder and the
        // shortened `real` are the same place. At the root both stay put.
        if (part == "..") {
            folder.reset(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            real = parentOf(real);
            if (folder.get() < 0) {
                problem = "cannot resolve " + path + ": " + real + ": " + std::strerror(errno);
                return false;
            }
            continue;
        }
        // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so the checks below and
        // readlinkat concern one and the same object. The final component must exist as well, or
        // the walk ends here.
        Fd step(::openat(folder.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (step.get() < 0 || ::fstat(step.get(), &info) != 0) {
            file.error = errno;
            problem = joined(real, part) + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            struct stat holder {};
            if (::fstat(folder.get(), &holder) != 0) {
                problem = real + ": " + std::strerror(errno);
                return false;
            }
            if (!mayFollowLink(holder.st_mode, holder.st_uid, info.st_uid)) {
                file.error = 0;
                problem = "refusing to follow the link " + joined(real, part) + ": it belongs to " +
                          ownerText(info.st_uid) +
                          " and lies in a folder everyone may write to (sticky), owned by " +
                          ownerText(holder.st_uid);
                return false;
            }
            // Placed after the ownership check, so even a link that is kept, not followed, must
            // pass it.
            if (ownLast && keepLastLink) {
                lastName = part;
                break;
            }
            // Links may point at each other and refill the queue for ever; the 41st one ends the
            // walk.
            if (++links > kMaxLinks) {
                file.error = ELOOP;
                problem = "cannot resolve " + path + ": " + std::strerror(ELOOP);
                return false;
            }
            char target[PATH_MAX];
            // The empty name reads the link the descriptor stands for. readlinkat adds no
            // terminator, so the length alone bounds the text.
            const ssize_t length = ::readlinkat(step.get(), "", target, sizeof target - 1);
            if (length <= 0) {
                problem = joined(real, part) + ": " + std::strerror(length < 0 ? errno : ENOENT);
                return false;
            }
            const std::deque<std::string> spliced =
                componentsOf(std::string(target, static_cast<size_t>(length)));
            // An absolute target starts again at the root; a relative one goes on from the folder
            // holding the link, which `folder` still is.
            if (target[0] == '/') {
                folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                real = "/";
            }
            // Pushed in reverse to keep their order: target "b/c" before a remaining "d" gives b,
            // c, d.
            for (auto it = spliced.rbegin(); it != spliced.rend(); ++it) {
                left.push_front(*it);
            }
            continue;
        }
        if (last) {
            lastName = part;
            break;
        }
        // O_PATH opens a plain file as readily as a folder, so this has to be asked before
        // stepping in.
        if (!S_ISDIR(info.st_mode)) {
            file.error = ENOTDIR;
            problem = joined(real, part) + ": " + std::strerror(ENOTDIR);
            return false;
        }
        // Released first, or the destructor of `step` would close the folder just entered.
        folder.reset(step.release());
        real = joined(real, part);
    }
    if (lastName.empty()) {
        // The path names a folder ("/", "a/.."): its parent holds it.
        lastName = real == "/" ? "." : real.substr(real.rfind('/') + 1);
        // After "/srv/a/." the walk stands inside a itself. Stepping up leaves folder and `real`
        // at /srv with the name "a", and joining them below gives /srv/a again. The root has no
        // parent and is named "." within itself.
        if (real != "/") {
            folder.reset(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            real = parentOf(real);
        }
    }
    file.real = lastName == "." ? real : joined(real, lastName);
    file.name = lastName;
    // Ownership passes to `file` on success alone; every earlier return closes the folder and
    // leaves folderFd as it was.
    file.folderFd = folder.release();
    return true;
}

}  // namespace

}  // namespace vxsim
