#pragma once

#include <QByteArray>

#include <memory>

namespace util {

// Inflates a gzip or deflate stream piece by piece as it arrives, so that a
// reader can stop at its size limit before more than the limit is ever held:
// a small compressed body may stand for gigabytes.
class Inflater {
public:
    // Gzip also takes a zlib stream; Deflate takes a zlib stream or, as some
    // servers send under that name, a raw one.
    enum class Format { Gzip, Deflate };
    enum class State { Running, Finished, Corrupt, TooLarge };

    explicit Inflater(Format format);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Appends what `input` inflates to to `output`, never letting `output`
    // grow past `limit` bytes. False once the stream is corrupt or would pass
    // the limit; then `output` holds a part and nothing more is taken. Input
    // after the end of the stream is ignored.
    bool feed(const QByteArray& input, QByteArray& output, qint64 limit);
    State state() const { return m_state; }

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    Format m_format;
    State m_state = State::Running;
    QByteArray m_head;   // Deflate: the first bytes, until they tell the wrapping
};

} // namespace util
