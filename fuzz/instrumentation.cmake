# The fuzz build instruments every library it links, with clang's sanitizers (or with
# coverage, for reports of what a corpus reaches), so that coverage guides the fuzzer
# into the codec and the platform layer alike.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang: configure with CXX=clang++.")
endif()
if(PNG_FUZZ_COVERAGE)
  set(FUZZ_INSTRUMENTATION -fprofile-instr-generate -fcoverage-mapping)
else()
  set(FUZZ_INSTRUMENTATION -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
endif()
add_compile_options(-fsanitize=fuzzer-no-link ${FUZZ_INSTRUMENTATION})
add_link_options(${FUZZ_INSTRUMENTATION})
