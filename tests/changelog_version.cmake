# --version names the version of the changelog's newest entry.
#   cmake -D PROGRAM=... -D CHANGELOG=... [-D EMULATOR=...] -P changelog_version.cmake
file(STRINGS ${CHANGELOG} newest REGEX "^## \\[" LIMIT_COUNT 1)
if(NOT newest MATCHES "^## \\[([0-9]+\\.[0-9]+\\.[0-9]+)\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    message(FATAL_ERROR "${CHANGELOG}: the newest entry is not '## [VERSION] - DATE': ${newest}")
endif()
set(version ${CMAKE_MATCH_1})
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --version OUTPUT_VARIABLE printed
    RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT printed MATCHES "^bgm_extract ([^ ]+) \\(")
    message(FATAL_ERROR "--version printed '${printed}', status ${status}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL version)
    message(FATAL_ERROR "--version says ${CMAKE_MATCH_1}, the changelog's newest entry ${version}")
endif()
