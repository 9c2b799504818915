# Installs the library into a scratch prefix and builds the README's example against
# it twice, with find_package and with pkg-config; each build reads a PNG as 8-bit
# and as 16-bit RGBA, writes it interlaced, and reports a file that is no PNG with the
# codec's error and the file's name.
# -DBUILD=<build folder> -DSOURCE=<source folder> -DWORK=<scratch folder>
# -DINPUT=<a PNG whose top left pixel is magenta> -DCXX=<compiler> -DGENERATOR=... -DPNGTOOL=...

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "'${ARGN}' ended with ${status}:\n${out}${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# The README shows the example as it is compiled here.
file(READ ${SOURCE}/packaging/example/example.cpp example)
file(READ ${SOURCE}/README.md readme)
string(FIND "${readme}" "```cpp\n${example}```" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not show packaging/example/example.cpp as it is")
endif()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --component dev --prefix ${prefix})

function(check_example program label)
  execute_process(COMMAND ${program} ${INPUT} ${WORK}/${label}.png
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "top left #FF00FF"
     OR NOT out MATCHES "16-bit top left 65535 0 65535 [0-9]+")
    message(FATAL_ERROR "${label}: example ended with ${status}: ${out}${err}")
  endif()
  run(${PNGTOOL} info ${WORK}/${label}.png)
  if(NOT output MATCHES "interlace=1")
    message(FATAL_ERROR "${label}: the copy is not interlaced:\n${output}")
  endif()
  execute_process(COMMAND ${program} ${SOURCE}/README.md ${WORK}/${label}-not.png
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 1 OR NOT err MATCHES "README.md: " OR EXISTS ${WORK}/${label}-not.png)
    message(FATAL_ERROR "${label}: a file that is no PNG gave ${status} '${err}'")
  endif()
endfunction()

# CMake: find_package(pngcodec 0.1).
run(${CMAKE_COMMAND} -S ${SOURCE}/packaging/example -B ${WORK}/cmake-build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${WORK}/cmake-build)
check_example(${WORK}/cmake-build/example cmake)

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
run(${CXX} -std=c++20 ${SOURCE}/packaging/example/example.cpp ${flags} -o ${WORK}/pkgconfig-example)
check_example(${WORK}/pkgconfig-example pkgconfig)
