// The server's body parser: the first byte picks the Content-Type (form,
// multipart with a fixed or a fuzzed boundary), the rest is the body.
#include "server/http/FormParser.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray all(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QByteArray type;
    QByteArray body = all;
    switch (data[0] % 4) {
    case 0:
        type = "application/x-www-form-urlencoded";
        break;
    case 1:
        type = "application/x-www-form-urlencoded; charset=utf-8";
        break;
    case 2:
        type = "multipart/form-data; boundary=0xKhTmLbOuNdArY";
        break;
    default: {
        // "type\nbody": the Content-Type itself comes from the input.
        const qsizetype nl = all.indexOf('\n');
        type = nl < 0 ? all : all.left(nl);
        body = nl < 0 ? QByteArray() : all.mid(nl + 1);
        break;
    }
    }
    FormParser::Limits limits;
    limits.maxBodyBytes = 64 * 1024;
    limits.maxFieldBytes = 4 * 1024;
    limits.maxFields = 32;
    const FormParser::Result r = FormParser::parse(type, body, limits);
    for (auto it = r.fields.cbegin(); it != r.fields.cend(); ++it)
        (void)(it.key().size() + it.value().size());
    return 0;
}
