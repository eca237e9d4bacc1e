#pragma once

#include <QByteArray>

#include <memory>

// Undoes the content coding of a response body as its bytes arrive (gzip or
// deflate, through zlib), within a limit on the decoded size, and tells
// whether a compressed body is whole: it is only when its stream has ended
// (the gzip trailer or the end of the zlib stream has been read), since a
// compressed body cut short may still arrive with a correct length.
// Identity bodies are passed through under the same limit. A coding that is
// not known is passed through unchanged, as the loader would.
class ContentDecoder {
public:
    enum class Coding { Identity, Gzip, Deflate };
    enum class Result { Ok, Corrupt, TooLarge };

    // The coding of a Content-Encoding header value.
    static Coding codingFor(const QByteArray& contentEncoding);

    explicit ContentDecoder(Coding coding = Coding::Identity, qint64 limit = -1);
    ~ContentDecoder();
    ContentDecoder(ContentDecoder&&) noexcept;
    ContentDecoder& operator=(ContentDecoder&&) noexcept;

    Coding coding() const { return m_coding; }

    // Decodes data and appends the result to out. TooLarge when out would
    // grow past the limit (nothing past it is appended); Corrupt when the
    // bytes are not a valid stream of the coding. After a result other
    // than Ok the decoder takes nothing more.
    Result feed(const char* data, qsizetype size, QByteArray& out);
    Result feed(const QByteArray& data, QByteArray& out) { return feed(data.constData(), data.size(), out); }

    // True when the body fed so far is whole: always for identity; for a
    // compressed body, when nothing was fed or its stream has ended.
    bool complete() const;

private:
    struct Stream;

    Result inflateInto(const unsigned char* data, size_t size, QByteArray& out);
    Result append(const char* data, qsizetype size, QByteArray& out);

    Coding m_coding;
    qint64 m_limit;
    bool m_fed = false;
    bool m_failed = false;
    QByteArray m_head;  // the first bytes of a deflate body, until its form is known
    std::unique_ptr<Stream> m_stream;
};
