#pragma once

// Waiting in GoogleTest bodies. QTest's QTRY_* macros report a failure only
// inside QTest::qExec, so in a GoogleTest body they can never fail; these
// spin the event loop through QTest::qWaitFor and fail the test (fatally, as
// ASSERT_* does) with the expression and its last value when time runs out.
//
//   WAIT_UNTIL(cond)                 WAIT_UNTIL_MS(cond, ms)
//   WAIT_EQ(actual, expected)        WAIT_EQ_MS(actual, expected, ms)

#include <QDebug>
#include <QString>
#include <QTest>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace TestWait {

constexpr int kDefaultTimeoutMs = 5000;

template <typename T> std::string describe(const T& value)
{
    if constexpr (QTypeTraits::has_ostream_operator_v<QDebug, T>) {
        QString text;
        QDebug(&text).nospace() << value;
        return text.toStdString();
    } else {
        return ::testing::PrintToString(value);
    }
}

}  // namespace TestWait

#define WAIT_UNTIL_MS(cond, ms)                                                                                        \
    do {                                                                                                               \
        if (!QTest::qWaitFor([&]() -> bool { return static_cast<bool>(cond); }, (ms)))                                 \
            GTEST_FATAL_FAILURE_("Timed out after " #ms " ms waiting for: " #cond);                                    \
    } while (false)

#define WAIT_UNTIL(cond) WAIT_UNTIL_MS(cond, TestWait::kDefaultTimeoutMs)

#define WAIT_EQ_MS(actual, expected, ms)                                                                               \
    do {                                                                                                               \
        const auto waitExpected_ = (expected);                                                                         \
        if (!QTest::qWaitFor([&]() -> bool { return (actual) == waitExpected_; }, (ms))) {                             \
            const auto waitLast_ = (actual);                                                                           \
            GTEST_FATAL_FAILURE_(                                                                                      \
                ("Timed out after " #ms " ms waiting for: " #actual " == " #expected "\n  last value: "                \
                 + TestWait::describe(waitLast_) + "\n  expected:   " + TestWait::describe(waitExpected_))             \
                    .c_str());                                                                                         \
        }                                                                                                              \
    } while (false)

#define WAIT_EQ(actual, expected) WAIT_EQ_MS(actual, expected, TestWait::kDefaultTimeoutMs)
