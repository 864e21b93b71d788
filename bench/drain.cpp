// korvale-bench-drain: the least a client can do with an engine's flood.
// It registers for raw frames, reads in large chunks and throws the bytes
// away, counting frames only by walking their headers. Plain blocking
// sockets and no event loop: its rate is the ceiling that the program's own
// figures are compared against.
//
// Usage: korvale-bench-drain PORT FRAMES
// Prints key=value lines: frames, bytes, seconds, frames_per_s, mb_per_s.

#include "agwpe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using korvale::agwpe::HeaderSize;

constexpr std::size_t ReadChunk = 256 * 1024; // as the program reads

using Clock = std::chrono::steady_clock;

// Follows frame boundaries across reads: only the header's length field is
// looked at, every other byte is skipped.
class FrameCounter
{
public:
    // Returns the frames completed by bytes.
    std::uint64_t feed(const unsigned char *bytes, std::size_t size)
    {
        std::uint64_t completed = 0;
        while (size > 0) {
            if (m_skip > 0) {
                const std::size_t n = m_skip < size ? m_skip : size;
                m_skip -= n;
                bytes += n;
                size -= n;
                if (m_skip == 0)
                    ++completed;
                continue;
            }
            const std::size_t n = HeaderSize - m_headerFill < size ? HeaderSize - m_headerFill : size;
            std::memcpy(m_header + m_headerFill, bytes, n);
            m_headerFill += n;
            bytes += n;
            size -= n;
            if (m_headerFill == HeaderSize) {
                m_headerFill = 0;
                m_skip = korvale::agwpe::dataLength(m_header);
                if (m_skip == 0)
                    ++completed;
            }
        }
        return completed;
    }

private:
    char m_header[HeaderSize] = {};
    std::size_t m_headerFill = 0;
    std::size_t m_skip = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvale-bench-drain PORT FRAMES\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::uint64_t wanted = std::strtoull(argv[2], nullptr, 10);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::perror("korvale-bench-drain: connect");
        return 1;
    }
    const QByteArray registration = korvale::agwpe::registrationFrame();
    if (::write(fd, registration.constData(), std::size_t(registration.size())) != ssize_t(registration.size())) {
        std::perror("korvale-bench-drain: write");
        return 1;
    }

    std::vector<unsigned char> buffer(ReadChunk);
    FrameCounter counter;
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    Clock::time_point first;
    Clock::time_point last;
    while (frames < wanted) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        last = Clock::now();
        if (bytes == 0)
            first = last;
        bytes += std::uint64_t(got);
        frames += counter.feed(buffer.data(), std::size_t(got));
    }
    ::close(fd);
    if (frames < wanted) {
        std::fprintf(stderr, "korvale-bench-drain: the engine stopped after %llu of %llu frames\n",
                     static_cast<unsigned long long>(frames), static_cast<unsigned long long>(wanted));
        return 1;
    }

    // From the first byte to the byte that completed the last frame.
    const double seconds = std::chrono::duration<double>(last - first).count();
    std::printf("frames=%llu\nbytes=%llu\nseconds=%.6f\nframes_per_s=%.0f\nmb_per_s=%.1f\n",
                static_cast<unsigned long long>(frames), static_cast<unsigned long long>(bytes), seconds,
                double(frames) / seconds, double(bytes) / seconds / 1e6);
    return 0;
}
