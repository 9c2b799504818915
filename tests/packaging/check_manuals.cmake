# Every command and option that the programs' --help texts name appears in their
# manual pages, so a new option without its manual entry fails here.
# -DPNGTOOL=... -DPNGSTRIP=... (optional) -DMANUALS=<folder of pngtool.1, pngstrip.1>

function(help_text out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "'${ARGN}' ended with ${status}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Options as --help writes them (after a space, bracket, bar or line start), in the
# manual's roff spelling where every - is \-.
function(expect_options_in_manual help manual what)
  file(READ ${manual} page)
  # A [ in a match would join list items.
  string(REPLACE "[" " " help "${help}")
  string(REPLACE "|" " " help "${help}")
  string(REGEX MATCHALL "(^|[\n ])--?[a-zA-Z][a-zA-Z0-9-]*" found "${help}")
  foreach(option IN LISTS found)
    string(STRIP "${option}" option)
    string(REPLACE "-" "\\-" roff "${option}")
    string(FIND "${page}" "${roff}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${what} names ${option}, which ${manual} does not mention")
    endif()
  endforeach()
endfunction()

help_text(tool_help ${PNGTOOL} --help)
expect_options_in_manual("${tool_help}" ${MANUALS}/pngtool.1 "pngtool --help")
file(READ ${MANUALS}/pngtool.1 tool_page)
# The commands are the list under "Commands:", up to its blank line.
string(REGEX MATCH "Commands:\n.*" commands_text "${tool_help}")
string(FIND "${commands_text}" "\n\n" end)
string(SUBSTRING "${commands_text}" 0 ${end} commands_text)
string(REGEX MATCHALL "\n  [a-z]+ " commands "${commands_text}")
if(NOT commands)
  message(FATAL_ERROR "no commands found in pngtool --help")
endif()
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  string(FIND "${tool_page}" ".SS \"${command} " at)
  if(at EQUAL -1)
    message(SEND_ERROR "pngtool.1 has no section for the command ${command}")
  endif()
  help_text(command_help ${PNGTOOL} ${command} --help)
  expect_options_in_manual("${command_help}" ${MANUALS}/pngtool.1 "pngtool ${command} --help")
endforeach()

if(PNGSTRIP)
  help_text(window_help ${PNGSTRIP} --help)
  expect_options_in_manual("${window_help}" ${MANUALS}/pngstrip.1 "pngstrip --help")
endif()
