# The account server and the market web site share what they both check
# through FieldRules; neither service includes the other.
foreach(pair "AccountService;MarketService" "MarketService;AccountService")
  list(GET pair 0 unit)
  list(GET pair 1 other)
  foreach(ext h cpp)
    file(STRINGS "${SERVER_DIR}/${unit}.${ext}" hits REGEX "#include[ \t]*[\"<]([^\">]*/)?${other}\\.h[\">]")
    if(hits)
      message(FATAL_ERROR "${unit}.${ext} includes ${other}.h: ${hits}")
    endif()
  endforeach()
endforeach()
