# Generates a small corpus and runs the benchmark's checks on it (no timing).
execute_process(COMMAND ${CORPUS} ${DIR} --small RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bench_corpus failed: ${rc}")
endif()
execute_process(COMMAND ${BENCH} ${DIR} --verify-only --strict RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "codec_bench --verify-only failed: ${rc}")
endif()
