# The temporary folder of one test program: with mode=prepare a new empty one,
# with mode=check a failure if the program left anything in it.
if(mode STREQUAL "prepare")
    file(REMOVE_RECURSE ${scratch})
    file(MAKE_DIRECTORY ${scratch})
    return()
endif()
file(GLOB left RELATIVE ${scratch} ${scratch}/* ${scratch}/.*)
file(REMOVE_RECURSE ${scratch})
if(left)
    message(FATAL_ERROR "left behind in the temporary folder: ${left}")
endif()
