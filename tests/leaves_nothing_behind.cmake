# Runs one test program with its temporary folder set to an empty one, and fails
# if anything the program made is left in it.
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
set(ENV{TMPDIR} ${scratch})
execute_process(COMMAND ${program} RESULT_VARIABLE failed)
file(GLOB left RELATIVE ${scratch} ${scratch}/* ${scratch}/.*)
file(REMOVE_RECURSE ${scratch})
if(failed)
    message(FATAL_ERROR "${program} failed: ${failed}")
endif()
if(left)
    message(FATAL_ERROR "${program} left behind in its temporary folder: ${left}")
endif()
