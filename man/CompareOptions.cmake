# Compares the options a program's --help lists with those its manual page
# documents in its OPTIONS section, both ways, so the page cannot drift from
# the program.
#   cmake -DPROGRAM=path/to/program -DPAGE=path/to/page.N -P CompareOptions.cmake

if(NOT PROGRAM OR NOT PAGE)
  message(FATAL_ERROR "usage: cmake -DPROGRAM=... -DPAGE=... -P CompareOptions.cmake")
endif()

execute_process(COMMAND ${PROGRAM} --help
  OUTPUT_VARIABLE help ERROR_VARIABLE help_error RESULT_VARIABLE help_result)
if(NOT help_result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help exited with ${help_result}:\n${help_error}")
endif()

# Takes the option names (-h, --listen) out of text that holds options and
# their value names separated by spaces and commas.
function(option_names text out)
  string(REGEX MATCHALL "(^|[ ,])--?[A-Za-z0-9][-A-Za-z0-9]*" tokens "${text}")
  set(names)
  foreach(token IN LISTS tokens)
    string(REGEX REPLACE "^[ ,]" "" token "${token}")
    list(APPEND names "${token}")
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# --help: an option line starts with two spaces and a dash; its option
# column ends at the first run of two spaces (continuation lines of the
# descriptions are indented further and are not read).
set(help_options)
string(REGEX MATCHALL "\n  -[^\n]*" help_lines "\n${help}")
foreach(line IN LISTS help_lines)
  string(REGEX REPLACE "^\n  " "" line "${line}")
  string(REGEX MATCH "^-[^ ]*( [^ ]+)*" column "${line}")
  option_names("${column}" names)
  list(APPEND help_options ${names})
endforeach()
if(NOT help_options)
  message(FATAL_ERROR "${PROGRAM} --help lists no options:\n${help}")
endif()

# The page: the tag line after each .TP of the OPTIONS section.
file(READ ${PAGE} page)
string(REGEX MATCH "\n\\.SH OPTIONS[^\n]*\n(.*)" options_section "${page}")
set(options_section "${CMAKE_MATCH_1}")
string(FIND "${options_section}" "\n.SH " section_end)
if(section_end GREATER -1)
  string(SUBSTRING "${options_section}" 0 ${section_end} options_section)
endif()
set(page_options)
string(REGEX MATCHALL "\\.TP[^\n]*\n[^\n]*" items "${options_section}")
foreach(item IN LISTS items)
  string(REGEX REPLACE "^\\.TP[^\n]*\n" "" tag "${item}")
  # Drop the macro name and the font changes, unescape the dashes.
  string(REGEX REPLACE "^\\.[A-Z]+ " "" tag "${tag}")
  string(REGEX REPLACE "\\\\f[BIRP]" "" tag "${tag}")
  string(REPLACE "\\-" "-" tag "${tag}")
  string(REPLACE "\"" "" tag "${tag}")
  option_names("${tag}" names)
  list(APPEND page_options ${names})
endforeach()
if(NOT page_options)
  message(FATAL_ERROR "${PAGE} documents no options in its OPTIONS section")
endif()

set(undocumented ${help_options})
list(REMOVE_ITEM undocumented ${page_options})
set(unknown ${page_options})
list(REMOVE_ITEM unknown ${help_options})
list(REMOVE_DUPLICATES help_options)
list(LENGTH help_options count)
if(undocumented OR unknown)
  message(FATAL_ERROR "${PAGE} and ${PROGRAM} --help disagree:\n"
    "  listed by --help, missing from the page: ${undocumented}\n"
    "  documented by the page, not listed by --help: ${unknown}")
endif()
message(STATUS "${PAGE}: the ${count} options of --help, no more, no fewer")
