#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Reads the fields of a request body: multipart/form-data (with or without
// the closing delimiter; the client never sends one) or
// application/x-www-form-urlencoded. Strict and bounded: anything it does not
// understand is refused, never guessed at.
class FormParser {
public:
    enum class Status {
        Ok,
        TooLarge,  // body over maxBodyBytes
        FieldTooLong,  // one value over maxFieldBytes
        TooManyFields,
        Malformed,  // anything else that is not a body we read
        UnsupportedType,  // a Content-Type we do not read
    };

    struct Limits {
        qsizetype maxBodyBytes = 1024 * 1024;
        qsizetype maxFieldBytes = 64 * 1024;
        int maxFields = 128;
        qsizetype maxPartHeaderBytes = 4096;
    };

    struct Result {
        Status status = Status::Malformed;
        QHash<QString, QString> fields;
        QString detail;  // a short English reason, for the log and tests
    };

    static Result parse(const QByteArray& contentType, const QByteArray& body);
    static Result parse(const QByteArray& contentType, const QByteArray& body, const Limits& limits);

    static Result parseMultipart(const QByteArray& boundary, const QByteArray& body, const Limits& limits);
    // How the bytes of percent-escapes are read: the `charset` of the
    // Content-Type decides, and without one they are GB18030, the client's
    // own form encoding. (Whether bytes happen to be valid UTF-8 says
    // nothing: many GB18030 texts are.)
    enum class Charset { Gb18030, Utf8 };
    static Result parseUrlEncoded(const QByteArray& body, const Limits& limits, Charset charset = Charset::Gb18030);

    // The boundary parameter of a multipart Content-Type; empty when absent
    // or not a valid boundary.
    static QByteArray boundaryOf(const QByteArray& contentType);
};
