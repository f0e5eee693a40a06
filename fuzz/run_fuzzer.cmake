# Runs one fuzz target: cmake -DFUZZER=<binary> -DSEEDS=<seed folder> -DWORK=<folder>
# -DSECONDS=<n> -P run_fuzzer.cmake. The seeds are copied into WORK/corpus, where the fuzzer
# adds what it finds, so the source tree is never written. SECONDS=0 runs each seed once.
# A failing input is kept as WORK/crash-*, WORK/timeout-* or WORK/oom-*.
foreach(v FUZZER SEEDS WORK SECONDS)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "run_fuzzer.cmake: ${v} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
file(GLOB seeds ${SEEDS}/*)
file(COPY ${seeds} DESTINATION ${WORK}/corpus)

# Settings files are a few hundred bytes (twice that in UTF-16); inputs of up to 1 KiB leave
# room for any hostile mix and keep each run quick. A run stuck for 10 s on one input, or
# over 2 GiB, is a fault too.
set(options -timeout=10 -rss_limit_mb=2048 -max_len=1024 -print_final_stats=1
  -artifact_prefix=${WORK}/)
if(SECONDS EQUAL 0)
  list(APPEND options -runs=0)
else()
  list(APPEND options -max_total_time=${SECONDS})
endif()

execute_process(COMMAND ${FUZZER} ${options} ${WORK}/corpus
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(GLOB found ${WORK}/crash-* ${WORK}/timeout-* ${WORK}/oom-* ${WORK}/leak-*)
  message(FATAL_ERROR "${FUZZER} failed (${result}); input kept: ${found}")
endif()
