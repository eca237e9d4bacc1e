# Fails when a GoogleTest source uses a QTest checking macro. Those macros
# record a failure only inside QTest::qExec; in a GoogleTest body a failing
# one just returns, and the test passes. Use GoogleTest assertions and the
# waiting macros of Wait.h instead.
#   cmake -DSOURCES=a.cpp|b.cpp -DSTAMP=file -P CheckNoQTestMacros.cmake
string(REPLACE "|" ";" sources "${SOURCES}")
set(bad "")
foreach(src IN LISTS sources)
  if(NOT src MATCHES "\\.(cpp|h)$")
    continue()
  endif()
  file(STRINGS "${src}" hits REGEX "(^|[^A-Za-z0-9_])Q(TRY_[A-Z_]*|COMPARE[A-Z_]*|VERIFY[A-Z_0-9]*|FAIL|SKIP|EXPECT_FAIL)[ \t]*\\(")
  foreach(line IN LISTS hits)
    string(STRIP "${line}" line)
    string(APPEND bad "\n  ${src}: ${line}")
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "QTest checking macros never fail inside a GoogleTest body; "
                      "use GoogleTest assertions and WAIT_UNTIL/WAIT_EQ (tests/support/Wait.h):${bad}")
endif()
file(TOUCH "${STAMP}")
