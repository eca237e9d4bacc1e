/*
 * Compiles the pattern afresh for every call and runs a single ICU search, answering false on any
 * ICU error.
 */
#include "service/PhoneRules.h"

#include <unicode/uregex.h>

#include <memory>

namespace {

struct RegexCloser {
    void operator()(URegularExpression* re) const { uregex_close(re); }
};

}  // namespace

namespace PhoneRules {

bool matches(const char16_t* pattern, const QString& text)
{
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<URegularExpression, RegexCloser> re(
        uregex_open(reinterpret_cast<const UChar*>(pattern), -1, 0, nullptr, &err));
    if (U_FAILURE(err))
        return false;
    // ICU refers to this buffer without copying it, so text must stay alive and unchanged until
    // the search ends.
    uregex_setText(re.get(), reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &err);
    if (U_FAILURE(err))
        return false;
    const bool found = uregex_find(re.get(), 0, &err);
    return U_SUCCESS(err) && found;
}

}  // namespace PhoneRules
