# Builds the native bgm_extract and make_standin that the page's tests hold
# the page's files against, in the tree BUILD, so that the web workflow alone
# runs them: where that tree has never been configured and is the optimised
# preset's, as in a fresh clone, it is configured first as the preset does.
#
#   cmake -D SOURCE=... -D BUILD=... -P build_native.cmake
if(NOT EXISTS ${BUILD}/CMakeCache.txt)
    if(NOT BUILD STREQUAL "${SOURCE}/build/optimised")
        message(FATAL_ERROR "${BUILD} is no configured build tree, whose bgm_extract the "
                            "page's tests need: configure it, or leave BGM_NATIVE_BUILD as it was")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --preset optimised WORKING_DIRECTORY ${SOURCE}
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "the native build the page's tests need could not be configured")
    endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target bgm_extract make_standin
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the native bgm_extract and make_standin the page's tests need "
                        "could not be built in ${BUILD}")
endif()
