# Steps of the install and package checks (cmake -P scripts).

# Runs a command that must succeed; its standard output lands in the variable `out_var`.
function(run out_var)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# Fails unless `text` (what `what` printed) matches the regular expression `pattern`.
function(expect text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: no match of '${pattern}' in\n${text}")
  endif()
endfunction()
