// SPDX-License-Identifier: Apache-2.0
// The process's working folder moved for an object's life, and put back.
#ifndef VXDMP_TESTS_WORKING_FOLDER_H
#define VXDMP_TESTS_WORKING_FOLDER_H

#include <unistd.h>

#include <cstdlib>
#include <string>

class WorkingFolder {
  public:
    explicit WorkingFolder(const std::string& folder) {
        // Given null and 0, getcwd allocates the buffer itself, hence the free below, which
        // accepts null as well. Without a current folder to name, the destructor goes to "/".
        char* previous = getcwd(nullptr, 0);
        previous_ = previous != nullptr ? previous : "/";
        std::free(previous);
        // A failed chdir leaves the process where it was and raises nothing, so callers have to
        // ask moved().
        moved_ = chdir(folder.c_str()) == 0;
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    ~WorkingFolder() { (void)!chdir(previous_.c_str()); }
    bool moved() const { return moved_; }

  private:
    std::string previous_;
    bool moved_ = false;
};

#endif
