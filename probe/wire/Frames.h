// SPDX-License-Identifier: Apache-2.0
// The probe and the plug-in's host process speak over one socket in frames
// of our own: a little-endian 32-bit payload length, a kind byte, then the
// payload. Nothing the host sends is trusted: a frame longer than the
// bound, a field that runs past its frame's end, or bytes left over are
// each a broken frame, which the probe takes for the plug-in breaking its
// interface (only the plug-in can corrupt its host).
#ifndef MPIO_PROBE_FRAMES_H
#define MPIO_PROBE_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace probe::wire {

// The largest payload either side sends: texts longer than this travel in
// several frames.
constexpr uint32_t kMaxPayload = uint32_t{1} << 20;
constexpr size_t kHeaderSize = 5;

struct Frame {
    uint8_t kind = 0;
    std::string payload;
};

// Appends the fields of one payload.
class Builder {
  public:
    Builder& u8(uint8_t value);
    Builder& u32(uint32_t value);
    Builder& i32(int32_t value);
    Builder& u64(uint64_t value);
    // A length and the bytes.
    Builder& text(const std::string& value);
    Builder& text(const char* data, size_t size);
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// Reads the fields of one payload in the order they were built. Once a
// field does not fit, every later read fails too.
class Parser {
  public:
    explicit Parser(const std::string& payload) : payload_(payload) {}
    bool u8(uint8_t& value);
    bool boolean(bool& value);  // 0 or 1, nothing else
    bool u32(uint32_t& value);
    bool i32(int32_t& value);
    bool u64(uint64_t& value);
    // A text of at most `limit` bytes.
    bool text(std::string& value, size_t limit = kMaxPayload);
    // Every byte was read, and nothing failed.
    bool finished() const { return ok_ && at_ == payload_.size(); }

  private:
    bool take(void* out, size_t size);
    const std::string& payload_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Sends one whole frame on the socket `fd`, never raising SIGPIPE. False
// when the other side has gone or `fd` is no socket.
bool send(int fd, uint8_t kind, const std::string& payload);

// Appends one whole frame to `out`, for frames gathered and sent together;
// false, appending nothing, for a payload beyond the bound.
bool appendFrame(std::string& out, uint8_t kind, const std::string& payload);

// Sends all of `bytes` (whole frames) on the socket `fd`, as send does.
bool sendBytes(int fd, const std::string& bytes);

// Blocks until one whole frame has arrived. False on the end of the stream,
// an error, or a frame beyond the bound.
bool receive(int fd, Frame& frame);

// Frames out of the bytes of a stream read piece by piece, as the probe
// reads a host that may stop in the middle of one.
class Splitter {
  public:
    enum class Status { frame, needMore, tooLong };
    void append(const char* data, size_t size) { buffer_.append(data, size); }
    Status next(Frame& frame);
    // What the announced, refused length was.
    uint32_t refusedLength() const { return refused_; }
    bool midFrame() const { return buffer_.size() > consumed_; }

  private:
    std::string buffer_;
    size_t consumed_ = 0;
    uint32_t refused_ = 0;
};

}  // namespace probe::wire

#endif
