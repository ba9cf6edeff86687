execute_process(COMMAND ${tool} ${drawn} RESULT_VARIABLE drawing)
if(NOT drawing EQUAL 0)
    message(FATAL_ERROR "fade_curves_svg failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${committed} ${drawn}
                RESULT_VARIABLE different)
if(different)
    message(FATAL_ERROR "docs/fade_curves.svg is out of date: build the fade_curves target")
endif()
