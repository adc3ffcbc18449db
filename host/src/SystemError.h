#ifndef PEMRA_SYSTEM_ERROR_H
#define PEMRA_SYSTEM_ERROR_H

#include <string>

namespace pemra {

// "what: the system's text for `error`". Safe from any thread, and safe to
// call with no file descriptor left.
std::string systemError(const char* what, int error);

}  // namespace pemra

#endif
