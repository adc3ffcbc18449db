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

#include "UniqueFd.h"

namespace common {
namespace {

// As the kernel's own limit on links met in one resolution.
constexpr int kMaxLinks = 40;

// Empty pieces are dropped, so repeated, leading and trailing slashes vanish: "/a//b/" gives "a"
// and "b", and "/" gives nothing. Dot steps are kept for run() to take.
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

// "/a/b" gives "/a", while "/a" and "/" both give "/", as ".." does at the root.
std::string parentOf(const std::string& real) {
    const size_t slash = real.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : real.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ownerText(uid_t uid) {
    return "user " + std::to_string(uid);
}

// A folder others may add entries to: writable by everyone, or by a group
// other than root's.
bool othersMayWrite(const struct stat& info) {
    // Mode 0775 counts as open to others with group 50, but not with group 0.
    return (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0);
}

// One resolution, step by step: the folder reached so far, held by its
// descriptor, its real path, and the components left to take.
class Walk {
  public:
    // Keeps references to the path and both results, so all three must outlive the walk.
    Walk(const std::string& path, bool keepLastLink, TrustedFile& file, std::string& problem)
        : path_(path), keepLastLink_(keepLastLink), file_(file), problem_(problem) {}

    bool run() {
        if (!start()) {
            return false;
        }
        // name_ is set only by the last component; one that ends in "." or ".." leaves it empty
        // for finish() to fill.
        while (!left_.empty() && name_.empty()) {
            const std::string part = left_.front();
            left_.pop_front();
            // The path's own last component stays at the back until it is
            // taken; links met before it are spliced in at the front.
            const bool last = left_.empty();
            const bool ownLast = last && ownLastAhead_;
            // Cleared once the path's own last component is taken. With "/d/l" where l links to
            // "m", "m" is also last when its turn comes, but must not count as the name the caller
            // gave.
            ownLastAhead_ = ownLastAhead_ && !last;
            // ".." is taken on the folder really reached, after links, and not by cutting the
            // text: behind a link to "/x/y" it leads to "/x".
            if (part != "." && !(part == ".." ? up() : step(part, last, ownLast))) {
                return false;
            }
        }
        return finish();
    }

  private:
    // Returns false so that callers can return it directly. An error of 0 goes with a refusal,
    // where no system call failed.
    bool fail(int error, const std::string& problem) {
        file_.error = error;
        problem_ = problem;
        return false;
    }

    // Root's rule for the folder or file `info`, at `real`.
    bool trusted(const struct stat& info, const std::string& real) {
        const std::string broken = rootRuleBroken(info);
        if (broken.empty()) {
            return true;
        }
        file_.refused = true;
        return fail(0, rootRuleRefusal(path_, real, info, broken));
    }

    // The folder just reached, held in folder_.
    bool trustedFolder() {
        struct stat info {};
        // Also catches an open of "/" that failed: folder_ then holds -1 and fstat refuses it.
        if (::fstat(folder_.get(), &info) != 0) {
            return fail(errno, real_ + ": " + std::strerror(errno));
        }
        return trusted(info, real_);
    }

    // From "/", the working folder's own components first for a relative
    // path.
    bool start() {
        if (path_.empty()) {
            return fail(ENOENT, "an empty path names no file");
        }
        std::string from = "/";
        // The working folder is walked from "/" like any other prefix, so the folders above it are
        // checked too. In "/w", the path "x" becomes the steps "w", "x".
        if (path_[0] != '/') {
            char here[PATH_MAX];
            if (::realpath(".", here) == nullptr) {
                return fail(errno, "cannot resolve " + path_ +
                                       ": the working folder: " + std::strerror(errno));
            }
            from = here;
        }
        folder_.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        left_ = componentsOf(from);
        for (const std::string& part : componentsOf(path_)) {
            left_.push_back(part);
        }
        return trustedFolder();
    }

    bool up() {
        // openat runs before reset closes the old descriptor, which it still needs as its starting
        // point.
        folder_.reset(::openat(folder_.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        real_ = parentOf(real_);
        if (folder_.get() < 0) {
            return fail(errno,
                        "cannot resolve " + path_ + ": " + real_ + ": " + std::strerror(errno));
        }
        return trustedFolder();
    }

    bool step(const std::string& part, bool last, bool ownLast) {
        // O_PATH with O_NOFOLLOW opens a link itself instead of its target, and needs no read
        // permission on a file. All checks below use this descriptor, so a rename in between
        // cannot swap what was checked.
        UniqueFd next(::openat(folder_.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        // Only the last component may be missing; a missing folder on the way is an error. This
        // also covers the absent target of a dangling link.
        if (next.get() < 0 && last && errno == ENOENT) {
            // Not there yet: the caller may create it in the folder.
            name_ = part;
            return true;
        }
        if (next.get() < 0 || ::fstat(next.get(), &info) != 0) {
            return fail(errno, joined(real_, part) + ": " + std::strerror(errno));
        }
        if (S_ISLNK(info.st_mode)) {
            return follow(next.get(), part, info, ownLast);
        }
        if (last) {
            name_ = part;
            return trusted(info, joined(real_, part));
        }
        if (!S_ISDIR(info.st_mode)) {
            return fail(ENOTDIR, joined(real_, part) + ": " + std::strerror(ENOTDIR));
        }
        // The descriptor just examined becomes the current folder; opening it again by name could
        // reach another one.
        folder_.reset(next.release());
        real_ = joined(real_, part);
        return trusted(info, real_);
    }

    // A link: checked against the rule, then its target spliced in.
    bool follow(int link, const std::string& part, const struct stat& info, bool ownLast) {
        struct stat holder {};
        if (::fstat(folder_.get(), &holder) != 0) {
            return fail(errno, real_ + ": " + std::strerror(errno));
        }
        // Root is held to more than mayFollowLink(), which looks only at folders writable by
        // everyone. In a root-owned folder of mode 1770 and group 50, a link of user 1000 passes
        // the first test but is refused to root by the second.
        if (!mayFollowLink(holder.st_mode, holder.st_uid, info.st_uid) ||
            (::geteuid() == 0 && (holder.st_mode & S_ISVTX) != 0 && othersMayWrite(holder) &&
             info.st_uid != 0)) {
            file_.refused = true;
            return fail(0, "refusing to follow the link " + joined(real_, part) +
                               ": it belongs to " + ownerText(info.st_uid) +
                               " and lies in a folder everyone may write to (sticky), owned by " +
                               ownerText(holder.st_uid));
        }
        // Comes after the ownership check, so a link that is kept has still passed it, and before
        // the count, since it is not followed.
        if (ownLast && keepLastLink_) {
            name_ = part;
            return true;
        }
        // Ends cycles such as a -> b -> a, which would otherwise splice for ever: the 40th link is
        // followed, the 41st gives ELOOP.
        if (++links_ > kMaxLinks) {
            return fail(ELOOP, "cannot resolve " + path_ + ": " + std::strerror(ELOOP));
        }
        char target[PATH_MAX];
        // The empty name reads the link held by the descriptor, not whatever now has its name. The
        // result has no terminating null, so `length` must bound it.
        const ssize_t length = ::readlinkat(link, "", target, sizeof target - 1);
        if (length <= 0) {
            // A length of 0 leaves errno unset, so an error is chosen for it.
            const int error = length < 0 ? errno : ENOENT;
            return fail(error, joined(real_, part) + ": " + std::strerror(error));
        }
        if (target[0] == '/') {
            folder_.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            real_ = "/";
            if (!trustedFolder()) {
                return false;
            }
        }
        const std::deque<std::string> spliced =
            componentsOf(std::string(target, static_cast<size_t>(length)));
        // The target goes before what is left: with "z" still to take, a link to "x/y" leaves "x",
        // "y", "z".
        left_.insert(left_.begin(), spliced.begin(), spliced.end());
        return true;
    }

    // A path that names a folder ("/", "a/..") is held by the folder above.
    bool finish() {
        // For "/a/b/.." the walk stands in "/a": the name becomes "a" and the folder "/". The root
        // has no folder above it, so it is held by itself under the name ".".
        if (name_.empty()) {
            name_ = real_ == "/" ? "." : real_.substr(real_.rfind('/') + 1);
            if (real_ != "/") {
                folder_.reset(::openat(folder_.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                real_ = parentOf(real_);
            }
        }
        file_.real = name_ == "." ? real_ : joined(real_, name_);
        file_.name = name_;
        // Hands the descriptor to the caller, so a walk can run only once.
        file_.folder = std::move(folder_);
        file_.error = 0;
        return true;
    }

    const std::string& path_;
    const bool keepLastLink_;
    TrustedFile& file_;
    std::string& problem_;
    UniqueFd folder_;
    std::string real_ = "/";
    std::deque<std::string> left_;
    bool ownLastAhead_ = true;
    int links_ = 0;
    std::string name_;
};

}  // namespace

bool mayFollowLink(unsigned folderMode, unsigned folderOwner, unsigned linkOwner) {
    // Both bits are needed: 1777 is shared, 1775 is not. In a 1777 folder of root, a link of user
    // 1000 is followed for user 1000 but not for user 1001.
    const bool shared = (folderMode & S_ISVTX) != 0 && (folderMode & S_IWOTH) != 0;
    return !shared || linkOwner == ::geteuid() || linkOwner == folderOwner;
}

std::string rootRuleBroken(const struct stat& info) {
    if (::geteuid() != 0) {
        return "";
    }
    if (info.st_uid != 0) {
        return "belongs to " + ownerText(info.st_uid);
    }
    // The sticky bit excuses folders only, where it keeps others from renaming or removing entries
    // they don't own; a file others can write breaks the rule with or without it.
    if (!othersMayWrite(info) || (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0)) {
        return "";
    }
    return (info.st_mode & S_IWOTH) != 0 ? std::string("may be written by everyone")
                                         : "may be written by group " + std::to_string(info.st_gid);
}

std::string rootRuleRefusal(const std::string& path, const std::string& real,
                            const struct stat& info, const std::string& broken) {
    // The real path is named only where it differs from the one asked for, as with a folder on the
    // way or a link's target.
    const std::string what = real == path            ? "it"
                             : S_ISDIR(info.st_mode) ? "the folder " + real
                                                     : "the file " + real;
    return "refusing " + path + ": " + what + " " + broken +
           "; as root, only what no other user and no group but root's can change is trusted";
}

bool resolveTrusted(const std::string& path, TrustedFile& file, std::string& problem,
                    bool keepLastLink) {
    // Clears a reused `file`, closing any folder it held, so no old refusal survives.
    file = TrustedFile{};
    return Walk(path, keepLastLink, file, problem).run();
}

}  // namespace common
