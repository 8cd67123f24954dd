# Whether the build machine can run 32-bit programs, and so Wine's 32-bit loader and every
# 32-bit Windows program under it. Probed at configure time by scripts/probe-32bit.sh (the
# same probe scripts/test-presets.sh runs before a preset's tests). Sets:
#   RAVUREVARE_HOST_RUNS_32BIT     TRUE or FALSE
#   RAVUREVARE_HOST_32BIT_MISSING  why not, in a few words (empty when it can)
execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/probe-32bit.sh
                RESULT_VARIABLE probe_status
                OUTPUT_VARIABLE RAVUREVARE_HOST_32BIT_MISSING
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(probe_status EQUAL 0)
  set(RAVUREVARE_HOST_RUNS_32BIT TRUE)
else()
  set(RAVUREVARE_HOST_RUNS_32BIT FALSE)
  message(STATUS "32-bit programs: ${RAVUREVARE_HOST_32BIT_MISSING}; tests that run them are skipped")
endif()
