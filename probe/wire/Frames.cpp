// SPDX-License-Identifier: Apache-2.0
#include "Frames.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace probe::wire {
namespace {

// Lowest byte first: 2C 01 00 00 gives 44 + 256 = 300. The cast to uint8_t keeps a byte above 7F
// from being sign-extended over the others.
uint32_t readLength(const char* header) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= uint32_t{static_cast<uint8_t>(header[i])} << (8 * i);
    }
    return value;
}

// One send may take only part of the data, so it goes on from where the last stopped. MSG_NOSIGNAL
// turns a closed peer into a false result instead of a SIGPIPE that could end the process.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// False also when the peer closes before `size` bytes came; `data` may then be partly filled.
bool receiveAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Finishes a frame built in place: the caller has left kHeaderSize bytes at `at` and written the
// payload after them, up to the end of `frames`. A payload that is too long is cut off together
// with its header space, and the frames before it stay.
bool closeFrame(std::string& frames, size_t at, uint8_t kind) {
    const size_t length = frames.size() - at - kHeaderSize;
    if (length > kMaxPayload) {
        frames.resize(at);
        return false;
    }
    char header[kHeaderSize];
    for (size_t i = 0; i < 4; ++i) {
        header[i] = static_cast<char>(static_cast<uint8_t>(length >> (8 * i)));
    }
    header[4] = static_cast<char>(kind);
    std::memcpy(&frames[at], header, sizeof header);
    return true;
}

bool Parser::text(std::string& value, size_t limit) {
    uint32_t size = 0;
    // Compares with what is left, not with the sum of position and size, so a huge size cannot
    // wrap round. On failure `value` keeps its old text.
    if (!u32(size) || size > limit || payload_.size() - at_ < size) {
        ok_ = false;
        return false;
    }
    if (size == 0) {
        value.clear();
    } else {
        value.assign(payload_, at_, size);
    }
    at_ += size;
    return true;
}

// For a payload held apart; the length is checked first, so a refused one leaves `out` as it was.
bool appendFrame(std::string& out, uint8_t kind, const std::string& payload) {
    if (payload.size() > kMaxPayload) {
        return false;
    }
    char header[kHeaderSize];
    for (size_t i = 0; i < 4; ++i) {
        header[i] = static_cast<char>(static_cast<uint8_t>(payload.size() >> (8 * i)));
    }
    header[4] = static_cast<char>(kind);
    out.append(header, sizeof header);
    out += payload;
    return true;
}

bool sendBytes(int fd, const std::string& bytes) {
    return sendAll(fd, bytes.data(), bytes.size());
}

// False for a payload over the limit, with nothing sent, as well as for a failed socket.
bool send(int fd, uint8_t kind, const std::string& payload) {
    std::string frame;
    frame.reserve(kHeaderSize + payload.size());
    return appendFrame(frame, kind, payload) && sendAll(fd, frame.data(), frame.size());
}

bool receive(int fd, Frame& frame) {
    char header[kHeaderSize];
    if (!receiveAll(fd, header, sizeof header)) {
        return false;
    }
    const uint32_t length = readLength(header);
    // Checked before the resize, so a wrong header cannot demand a huge buffer. The payload stays
    // unread, so the stream cannot be continued at a frame boundary.
    if (length > kMaxPayload) {
        return false;
    }
    frame.kind = static_cast<uint8_t>(header[4]);
    frame.owned.resize(length);
    frame.payload = frame.owned;
    return receiveAll(fd, &frame.owned[0], length);
}

void Splitter::append(const char* data, size_t size) {
    // What was taken goes before more comes, once it is no less than what
    // is left to move: the buffer stays the size of a few reads, not of a
    // whole payload, and each byte is moved no more than once on average.
    if (consumed_ > 0 && consumed_ >= buffer_.size() - consumed_) {
        // With 60 of 100 bytes taken, the 40 left are moved; with 40 taken, nothing is.
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    buffer_.append(data, size);
}

// Call it until it stops returning frames, then append more. Neither needMore nor tooLong consumes
// anything, so a refused header is met again by the next call.
Splitter::Status Splitter::next(Frame& frame) {
    const size_t available = buffer_.size() - consumed_;
    if (available < kHeaderSize) {
        return Status::needMore;
    }
    const char* header = buffer_.data() + consumed_;
    const uint32_t length = readLength(header);
    if (length > kMaxPayload) {
        refused_ = length;
        return Status::tooLong;
    }
    if (available - kHeaderSize < length) {
        return Status::needMore;
    }
    frame.kind = static_cast<uint8_t>(header[4]);
    // A view into the buffer, not a copy: it holds only until the next append, which may move or
    // erase the bytes.
    frame.payload = std::string_view(buffer_).substr(consumed_ + kHeaderSize, length);
    consumed_ += kHeaderSize + length;
    return Status::frame;
}

}  // namespace probe::wire
