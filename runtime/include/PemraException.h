// SPDX-License-Identifier: Apache-2.0
// The host runtime's exception type. The plug-in raises it by value when a
// volume-manager command fails and catches it by reference at its entry points.
#ifndef PEMRA_EXCEPTION_H
#define PEMRA_EXCEPTION_H

#include <string>

#ifndef PEMRA_API
#define PEMRA_API __attribute__((visibility("default")))
#endif

class PEMRA_API PemraException {
  public:
    // `where`, `message` and `file` are copied: the caller's message string
    // usually ends while the exception is still travelling to its handler.
    PemraException(const char* where, const char* message, const char* file, int line, int code);
    PemraException(const PemraException& other);
    PemraException& operator=(const PemraException& other);
    virtual ~PemraException();

    // Never null.
    const char* getMessage() const { return message_.c_str(); }

    virtual const char* getWhere() const;
    virtual const char* getFile() const;
    virtual int getLine() const;
    virtual int getCode() const;

  private:
    std::string where_;
    std::string message_;
    std::string file_;
    int line_;
    int code_;
};

#endif
