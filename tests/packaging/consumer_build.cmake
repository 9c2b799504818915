# Installs the library into a scratch prefix and builds the README's examples against
# it twice, with find_package (naming no C++ standard) and with pkg-config; each build
# reads a PNG as 8-bit and as 16-bit RGBA and writes it interlaced, makes a palette
# image with transparency and a 16-bit one with an ICC profile and an iTXt text, writes
# a large image row by row, feeds a file to the push reader in pieces, and reports a
# file that is no PNG with the codec's error and the file's name.
# -DBUILD=<build folder> -DSOURCE=<source folder> -DWORK=<scratch folder>
# -DINPUT=<a PNG whose top left pixel is magenta> -DCXX=<compiler> -DGENERATOR=... -DPNGTOOL=...

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "'${ARGN}' ended with ${status}:\n${out}${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# The README shows each example as it is compiled here.
set(examples example making rows feeding)
file(READ ${SOURCE}/README.md readme)
foreach(program ${examples})
  file(READ ${SOURCE}/packaging/example/${program}.cpp text)
  string(FIND "${readme}" "```cpp\n${text}```" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md does not show packaging/example/${program}.cpp as it is")
  endif()
endforeach()

# A small ICC profile for the making example: a display profile's header with the D50
# illuminant and no tags (the codec and pngtool do not look inside).
set(icc "0000008400000000021000006d6e74725247422058595a2000000000000000000000000061637370000000000000000000000000000000000000000000000000000000000000f6d6000100000000d32d")
string(LENGTH "${icc}" length)
math(EXPR zeros "264 - ${length}")
string(REPEAT "0" ${zeros} padding)
string(REGEX REPLACE "(..)" "\\\\x\\1" icc_escaped "${icc}${padding}")

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --component dev --prefix ${prefix})

function(expect_lines what text)
  foreach(line ${ARGN})
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: no '${line}' in:\n${text}")
    endif()
  endforeach()
endfunction()

# dir: where the programs are; label: the build they come from.
function(check_examples dir label)
  set(out ${WORK}/${label})
  file(MAKE_DIRECTORY ${out})
  execute_process(COMMAND ${dir}/example ${INPUT} ${out}/copy.png
    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT text MATCHES "top left #FF00FF"
     OR NOT text MATCHES "16-bit top left 65535 0 65535 [0-9]+")
    message(FATAL_ERROR "${label}: example ended with ${status}: ${text}${err}")
  endif()
  run(${PNGTOOL} info ${out}/copy.png)
  expect_lines("${label}: the copy" "${output}" "interlace=1")
  execute_process(COMMAND ${dir}/example ${SOURCE}/README.md ${out}/not.png
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 1 OR NOT err MATCHES "README.md: " OR EXISTS ${out}/not.png)
    message(FATAL_ERROR "${label}: a file that is no PNG gave ${status} '${err}'")
  endif()

  execute_process(COMMAND printf "${icc_escaped}" OUTPUT_FILE ${out}/display.icc)
  run(${dir}/making ${out} ${out}/display.icc)
  expect_lines("${label}: making" "${output}" "1 texts, profile of 132 bytes")
  run(${PNGTOOL} info ${out}/palette.png)
  expect_lines("${label}: the palette image" "${output}" "bit-depth=2 color-type=3" "PLTE entries=4" "tRNS size=2"
    "transparency: partial")
  run(${PNGTOOL} info ${out}/deep.png)
  expect_lines("${label}: the 16-bit image" "${output}" "bit-depth=16 color-type=6" "name=\"Display P3\" profile=132"
    "keyword=Title language=ja translated=\"Sunset\"")

  run(${dir}/rows ${out}/rows.png)
  run(${PNGTOOL} info ${out}/rows.png)
  expect_lines("${label}: the image written row by row" "${output}" "IHDR width=8192 height=8192 bit-depth=8 color-type=2"
    "tEXt keyword=Software text=\"rows example\"")
  run(${dir}/feeding ${out}/rows.png)
  expect_lines("${label}: feeding" "${output}" "8192x8192, 8-bit, colour type 2" "8192 rows")
  execute_process(COMMAND ${dir}/feeding ${SOURCE}/README.md RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 1 OR NOT err MATCHES "README.md: ")
    message(FATAL_ERROR "${label}: feeding a file that is no PNG gave ${status} '${err}'")
  endif()
endfunction()

# CMake: find_package(pngcodec 0.1).
run(${CMAKE_COMMAND} -S ${SOURCE}/packaging/example -B ${WORK}/cmake-build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${WORK}/cmake-build)
check_examples(${WORK}/cmake-build cmake)

# pkg-config, nothing but the .pc file to go by.
set(ENV{PKG_CONFIG_PATH} "")
file(GLOB_RECURSE pc_files ${prefix}/*/pngcodec.pc)
list(LENGTH pc_files count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one pngcodec.pc under ${prefix}, found: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(pkg-config --cflags --libs "pngcodec >= 0.1")
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
file(MAKE_DIRECTORY ${WORK}/pkgconfig-build)
foreach(program ${examples})
  run(${CXX} -std=c++20 ${SOURCE}/packaging/example/${program}.cpp ${flags} -o ${WORK}/pkgconfig-build/${program})
endforeach()
check_examples(${WORK}/pkgconfig-build pkgconfig)
