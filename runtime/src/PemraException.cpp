// SPDX-License-Identifier: Apache-2.0
#include "PemraException.h"

namespace {
const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}
}  // namespace

PemraException::PemraException(const char* where, const char* message, const char* file, int line,
                               int code)
    : where_(orEmpty(where)),
      message_(orEmpty(message)),
      file_(orEmpty(file)),
      line_(line),
      code_(code) {}

PemraException::PemraException(const PemraException& other) = default;
PemraException& PemraException::operator=(const PemraException& other) = default;

// Defined here rather than inline so that the vtable and type information live
// in this library alone: a plug-in that throws and one that catches then agree
// on the type.
PemraException::~PemraException() = default;

const char* PemraException::getWhere() const {
    return where_.c_str();
}
const char* PemraException::getFile() const {
    return file_.c_str();
}
int PemraException::getLine() const {
    return line_;
}
int PemraException::getCode() const {
    return code_;
}
