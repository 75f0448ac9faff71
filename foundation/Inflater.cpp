/*
 * Feeds compressed chunks through one zlib stream that lives across calls of feed, and copies the
 * result out by way of a 64 KiB stack buffer. A Gzip stream is opened by the constructor, a
 * Deflate one only once two bytes have shown its wrapping. A true return says only that nothing
 * went wrong so far; state() tells whether the stream's end was reached.
 */
#include "foundation/Inflater.h"

#include <zlib.h>

namespace util {
namespace {

constexpr int kStep = 65536;
constexpr int kAutoHeader = 15 + 32;   // gzip or zlib, told by the header
constexpr int kRaw = -15;              // no header at all

// A zlib header: deflate method, and the two bytes a multiple of 31.
bool isZlibHeader(const QByteArray& head)
{
    const int cmf = uchar(head.at(0));
    const int flg = uchar(head.at(1));
    // For example 0x78 0x9c passes: the low four bits are 8, and 0x789c is 30876, which is 31
    // times 996.
    return (cmf & 0x0f) == 8 && (cmf << 8 | flg) % 31 == 0;
}

} // namespace

struct Inflater::Stream {
    z_stream zs{};
    bool open = false;

    bool start(int windowBits)
    {
        open = inflateInit2(&zs, windowBits) == Z_OK;
        return open;
    }
    ~Stream()
    {
        if (open)
            inflateEnd(&zs);
    }
};

Inflater::Inflater(Format format)
    : m_stream(new Stream)
    , m_format(format)
{
    if (format == Format::Gzip && !m_stream->start(kAutoHeader))
        m_state = State::Corrupt;
}

Inflater::~Inflater() = default;

bool Inflater::feed(const QByteArray& input, QByteArray& output, qint64 limit)
{
    if (m_state == State::Finished)
        return true;
    if (m_state != State::Running)
        return false;
    QByteArray data = input;
    if (!m_stream->open) {
        m_head += input;
        if (m_head.size() < 2)
            return true;
        if (!m_stream->start(isZlibHeader(m_head) ? kAutoHeader : kRaw)) {
            m_state = State::Corrupt;
            return false;
        }
        // The two bytes may have come in separate calls, so zlib gets the collected head, not just
        // this input.
        data = m_head;
        m_head.clear();
    }
    z_stream& zs = m_stream->zs;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    char scratch[kStep];
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(scratch);
        zs.avail_out = kStep;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR)
            break;   // all taken in and nothing left to give out
        if (rc != Z_OK && rc != Z_STREAM_END) {
            m_state = State::Corrupt;
            return false;
        }
        const int produced = kStep - static_cast<int>(zs.avail_out);
        // Checked before appending: with a limit of 100000 and 65536 bytes held, another full
        // block is refused and output stays at 65536.
        if (output.size() + qint64(produced) > limit) {
            m_state = State::TooLarge;
            return false;
        }
        output.append(scratch, produced);
        if (rc == Z_STREAM_END) {
            m_state = State::Finished;
            return true;
        }
        // A full scratch buffer may leave output waiting inside zlib.
        if (zs.avail_in == 0 && zs.avail_out > 0)
            break;
    }
    return true;
}

} // namespace util
