// SPDX-License-Identifier: Apache-2.0
#include "NeededRunner.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace probe {
namespace {

// A read-only view of a whole file.
class MappedFile {
  public:
    explicit MappedFile(const std::string& path) {
        // O_NONBLOCK lets the open of a FIFO with no writer return at once; the S_ISREG test below
        // then turns it away.
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        struct stat info {};
        // mmap refuses a length of zero, so an empty file stays unmapped and at() returns null for
        // it.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* data =
                mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                data_ = static_cast<const unsigned char*>(data);
                size_ = static_cast<size_t>(info.st_size);
            }
        }
        close(fd);
    }
    // A copy would unmap the same pages twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (data_ != nullptr) {
            munmap(const_cast<unsigned char*>(data_), size_);
        }
    }

    // A pointer to `count` objects of `T` at `offset`, or null when they do
    // not lie wholly inside the file.
    template <typename T>
    const T* at(uint64_t offset, uint64_t count = 1) const {
        // The offset is tested first so that the subtraction cannot wrap, and the room is divided
        // because multiplying count could overflow. In a 100-byte file, offset 40 leaves 60 bytes,
        // room for 2 Elf64_Sym of 24 bytes, so a count of 3 gives null.
        if (data_ == nullptr || offset > size_ || count > (size_ - offset) / sizeof(T)) {
            return nullptr;
        }
        return reinterpret_cast<const T*>(data_ + offset);
    }

  private:
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

std::vector<StringAbi> neededRunners(const std::string& path) {
    std::vector<StringAbi> needed;
    const MappedFile file(path);
    const auto* header = file.at<Elf64_Ehdr>(0);
    // The section headers are indexed as an array of Elf64_Shdr below, so their entry size must
    // match exactly.
    if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shentsize != sizeof(Elf64_Shdr)) {
        return needed;
    }
    const auto* sections = file.at<Elf64_Shdr>(header->e_shoff, header->e_shnum);
    if (sections == nullptr) {
        return needed;
    }
    for (size_t i = 0; i < header->e_shnum; ++i) {
        const Elf64_Shdr& symbols = sections[i];
        // sh_link is the index of the string table with the symbols' names, checked here because
        // it indexes sections next.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header->e_shnum ||
            symbols.sh_entsize != sizeof(Elf64_Sym)) {
            continue;
        }
        const Elf64_Shdr& strings = sections[symbols.sh_link];
        const auto* table =
            file.at<Elf64_Sym>(symbols.sh_offset, symbols.sh_size / sizeof(Elf64_Sym));
        const auto* names = file.at<char>(strings.sh_offset, strings.sh_size);
        if (table == nullptr || names == nullptr) {
            return needed;
        }
        for (size_t s = 0; s < symbols.sh_size / sizeof(Elf64_Sym); ++s) {
            const uint32_t name = table[s].st_name;
            // SHN_UNDEF marks a symbol the file uses but does not define. The bound on name keeps
            // room at least 1.
            if (table[s].st_shndx != SHN_UNDEF || name >= strings.sh_size) {
                continue;
            }
            const size_t room = strings.sh_size - name;
            for (const StringAbi abi : kStringAbis) {
                const char* wanted = systemSymbol(abi);
                const size_t length = std::strlen(wanted);
                // Comparing length + 1 bytes takes in the closing NUL, so a longer name that
                // merely begins with wanted does not match; length < room keeps that byte inside
                // the table.
                if (length < room && std::memcmp(names + name, wanted, length + 1) == 0) {
                    needed.push_back(abi);
                }
            }
        }
    }
    return needed;
}

}  // namespace probe
