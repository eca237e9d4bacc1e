/*
 * Decodes a response body piece by piece. feed passes identity bytes straight to append and sends
 * coded ones through inflateInto, which hands each decoded piece to append, where the size limit
 * is enforced. The zlib stream is created on the first coded bytes, or for deflate once two bytes
 * are there, and lives on between calls, so a body may be split anywhere. A failure is remembered
 * and ends the decoding.
 */
#include "service/ContentDecoder.h"

#include <zlib.h>

#include <algorithm>

namespace {

constexpr size_t kOutputPiece = 32 * 1024;

}  // namespace

struct ContentDecoder::Stream {
    // The zeroed allocator fields make zlib use its own allocation functions.
    z_stream zs{};
    bool ended = false;

    explicit Stream(int windowBits, bool* ok) { *ok = inflateInit2(&zs, windowBits) == Z_OK; }
    ~Stream() { inflateEnd(&zs); }
};

ContentDecoder::Coding ContentDecoder::codingFor(const QByteArray& contentEncoding)
{
    // Only a single coding is recognised: "GZIP " matches, while a list such as "gzip, deflate"
    // falls through to Identity.
    const QByteArray coding = contentEncoding.trimmed().toLower();
    if (coding == "gzip" || coding == "x-gzip")
        return Coding::Gzip;
    if (coding == "deflate")
        return Coding::Deflate;
    return Coding::Identity;
}

ContentDecoder::ContentDecoder(Coding coding, qint64 limit)
    : m_coding(coding)
    , m_limit(limit)
{
}

ContentDecoder::~ContentDecoder() = default;
// zlib's inflate state points back at its z_stream, so a Stream must keep its address; a move
// passes on only the pointer to it.
ContentDecoder::ContentDecoder(ContentDecoder&&) noexcept = default;
ContentDecoder& ContentDecoder::operator=(ContentDecoder&&) noexcept = default;

bool ContentDecoder::complete() const
{
    if (m_coding == Coding::Identity || !m_fed)
        return true;
    return !m_failed && m_stream && m_stream->ended && m_head.isEmpty();
}

ContentDecoder::Result ContentDecoder::append(const char* data, qsizetype size, QByteArray& out)
{
    const qint64 needed = out.size() + size;
    // The bytes are taken whole or not at all: with a limit of 40000, a first piece of 32768 fits
    // and a second is refused, leaving 32768 in out.
    if (m_limit >= 0 && needed > m_limit)
        return Result::TooLarge;
    // Grow as append would, but never past the limit.
    if (needed > out.capacity()) {
        // With capacity 100, limit 150 and 110 bytes needed, doubling asks for 200 and is cut to
        // 150.
        qint64 room = std::max<qint64>(needed, 2 * out.capacity());
        if (m_limit >= 0)
            room = std::min(room, m_limit);
        out.reserve(qsizetype(room));
    }
    out.append(data, size);
    return Result::Ok;
}

ContentDecoder::Result ContentDecoder::feed(const char* data, qsizetype size, QByteArray& out)
{
    if (m_failed)
        return Result::Corrupt;
    if (size <= 0)
        return Result::Ok;
    m_fed = true;
    Result result = Result::Ok;
    if (m_coding == Coding::Identity) {
        result = append(data, size, out);
    } else {
        if (!m_stream) {
            int windowBits = 15 + 16;  // gzip wrapper
            if (m_coding == Coding::Deflate) {
                // "deflate" is the zlib format, but some servers send a bare
                // deflate stream: the first two bytes tell them apart.
                m_head.append(data, size);
                // A lone byte waits in m_head, and complete() stays false until a second one
                // settles the form.
                if (m_head.size() < 2)
                    return Result::Ok;
                const auto b0 = static_cast<unsigned char>(m_head.at(0));
                const auto b1 = static_cast<unsigned char>(m_head.at(1));
                // 0x78 0x9C passes: the low four bits of 0x78 are 8, and 0x789C is 30876, which is
                // 31 times 996. A negative windowBits tells zlib to expect no header.
                const bool zlibHeader = (b0 & 0x0F) == 8 && ((b0 << 8) | b1) % 31 == 0;
                windowBits = zlibHeader ? 15 : -15;
            }
            bool ok = false;
            m_stream = std::make_unique<Stream>(windowBits, &ok);
            if (!ok) {
                m_failed = true;
                return Result::Corrupt;
            }
            if (!m_head.isEmpty()) {
                const QByteArray head = std::move(m_head);
                m_head = QByteArray();
                result
                    = inflateInto(reinterpret_cast<const unsigned char*>(head.constData()), size_t(head.size()), out);
                if (result != Result::Ok)
                    m_failed = true;
                return result;
            }
        }
        result = inflateInto(reinterpret_cast<const unsigned char*>(data), size_t(size), out);
    }
    if (result != Result::Ok)
        m_failed = true;
    return result;
}

ContentDecoder::Result ContentDecoder::inflateInto(const unsigned char* data, size_t size, QByteArray& out)
{
    z_stream& zs = m_stream->zs;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = uInt(size);
    unsigned char piece[kOutputPiece];
    bool outputFull = false;
    for (;;) {
        if (m_stream->ended && zs.avail_in > 0) {
            // gzip allows several members one after another; anything else
            // after the end of the stream is a fault.
            if (m_coding != Coding::Gzip || inflateReset(&zs) != Z_OK)
                return Result::Corrupt;
            m_stream->ended = false;
        }
        // A full piece may leave output inside zlib even when the input is used up, so the loop
        // then runs once more before returning.
        if (zs.avail_in == 0 && !outputFull)
            return Result::Ok;
        zs.next_out = piece;
        zs.avail_out = uInt(sizeof piece);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = sizeof piece - zs.avail_out;
        // Output is kept before rc is looked at, so what was decoded ahead of a fault still
        // reaches out.
        if (produced > 0) {
            const Result r = append(reinterpret_cast<const char*>(piece), qsizetype(produced), out);
            if (r != Result::Ok)
                return r;
        }
        outputFull = zs.avail_out == 0;
        if (rc == Z_STREAM_END) {
            m_stream->ended = true;
            outputFull = false;
        } else if (rc == Z_BUF_ERROR) {
            // No progress possible until more input comes.
            return Result::Ok;
        } else if (rc != Z_OK) {
            return Result::Corrupt;
        }
    }
}
