#include "platform/linux/exclusive_use.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace ravurevare::platform {

bool takeExclusiveUse(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

std::string exclusiveUser(int fd) {
    struct stat node {};
    if (::fstat(fd, &node) != 0) return {};
    char file[64];
    // /proc/locks names a file as major:minor:inode of its file system, the numbers in hex, hex
    // and decimal: "1: FLOCK  ADVISORY  WRITE 4242 00:1a:17 0 EOF".
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(node.st_dev), minor(node.st_dev),
                  static_cast<unsigned long long>(node.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string id, kind, mode, access, pid, where;
        fields >> id >> kind >> mode >> access >> pid >> where;
        if (kind != "FLOCK" || where != file) continue;  // a waiter's line reads "->" for kind
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        std::getline(comm, name);
        return (name.empty() ? "a program" : name) + " (pid " + pid + ")";
    }
    return {};
}

}  // namespace ravurevare::platform
