# One brief, repeatable run of a fuzz target over its seed corpus, for CTest:
#   cmake -DFUZZER=<program> -DRUNS=<inputs> -DSEEDS=<dir> -DSCRATCH=<dir> -P run_fuzzer_briefly.cmake
# New inputs go to SCRATCH (emptied first, so every run starts from the seeds alone), a crashing
# input to SCRATCH/crash-<hash>, never into the seed corpus.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/corpus)
execute_process(
  COMMAND ${FUZZER} -seed=1 -runs=${RUNS} -max_total_time=30 -timeout=10 -artifact_prefix=${SCRATCH}/
          ${SCRATCH}/corpus ${SEEDS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the input is in ${SCRATCH}, replay it with: ${FUZZER} <input>")
endif()
