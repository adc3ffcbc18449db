#include <algorithm>
#include <cctype>

#include "VeritasDMP_utils.h"

void GetDevShortName(const std::string& devicePath, std::string& shortName) {
    std::string path = devicePath;
    // Only blanks: tabs and line ends can be part of a real name.
    path.erase(std::remove(path.begin(), path.end(), ' '), path.end());
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        path.erase(0, slash + 1);
    }
    shortName = std::move(path);
}

std::string StringToUpper(std::string& source, std::string& target) {
    // Stops at the end of `target`: it is never lengthened.
    const size_t count = std::min(source.size(), target.size());
    for (size_t i = 0; i < count; ++i) {
        const int upper = std::toupper(static_cast<unsigned char>(source[i]));
        target[i] = static_cast<char>(static_cast<unsigned char>(upper & 0xFF));
    }
    return target;
}
