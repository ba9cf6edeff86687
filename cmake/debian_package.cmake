# The Debian package: its name may hold no "_", so it is bgm-extract, in a
# file named as the program is; its documents go where Debian puts a
# package's, compressed as Debian's policy asks.
set(bgm_debian_files ${CMAKE_CURRENT_BINARY_DIR}/debian)
execute_process(COMMAND date -u -R -d "${bgm_release_date} 00:00:00"
    OUTPUT_VARIABLE bgm_release_time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${bgm_debian_files}/changelog
    "bgm-extract (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * What this version can do and what changed: CHANGELOG.md.gz beside this file.\n\n"
    " -- ${BGM_PACKAGE_CONTACT}  ${bgm_release_time}\n")
foreach(pair "man/bgm_extract.1:bgm_extract.1.gz" "${bgm_debian_files}/changelog:changelog.gz"
        "CHANGELOG.md:CHANGELOG.md.gz")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 from)
    list(GET pair 1 to)
    cmake_path(ABSOLUTE_PATH from BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
    # -n: no name or time inside, so that the package is the same when made again.
    add_custom_command(OUTPUT ${bgm_debian_files}/${to}
        COMMAND gzip -9n -c ${from} > ${bgm_debian_files}/${to} DEPENDS ${from} VERBATIM)
    list(APPEND bgm_compressed ${bgm_debian_files}/${to})
endforeach()
add_custom_target(bgm_debian_files ALL DEPENDS ${bgm_compressed})
install(FILES ${bgm_debian_files}/bgm_extract.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${bgm_debian_files}/changelog.gz ${bgm_debian_files}/CHANGELOG.md.gz
    packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The tested tree carries the package's settings; off Debian it makes none.
find_program(BGM_DPKG dpkg)
if(NOT BGM_DPKG)
    message(STATUS "Debian package: not made here, no dpkg")
    return()
endif()
execute_process(COMMAND ${BGM_DPKG} --print-architecture OUTPUT_VARIABLE bgm_architecture
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "${BGM_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_NAME bgm-extract)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${bgm_architecture})
set(CPACK_DEBIAN_FILE_NAME bgm_extract_${PROJECT_VERSION}_${bgm_architecture}.deb)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# SDL2 is loaded when a run plays, and FFmpeg when a run writes M4A, so no
# linked library names them; libavformat's package brings libavcodec's and
# libavutil's.
set(bgm_recommends)
if(bgm_play_found)
    list(APPEND bgm_recommends libsdl2-2.0-0)
endif()
if("m4a" IN_LIST bgm_formats)
    find_package(PkgConfig QUIET)
    pkg_check_modules(BGM_AVFORMAT QUIET libavformat)
    string(REGEX MATCH "^[0-9]+" bgm_avformat_major "${BGM_AVFORMAT_VERSION}")
    list(APPEND bgm_recommends libavformat${bgm_avformat_major})
endif()
list(JOIN bgm_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "game background music to WAV, FLAC, Vorbis, Opus and MP3")
# The synopsis is the summary; this is what follows it.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "bgm_extract reads a game's rkbgm.dat, seven tracks of raw PCM, and writes\n"
    "each track as a file: the intro once, the loop section a chosen number of\n"
    "times, with an optional fade-out, and loop points for engines and\n"
    "samplers. It also plays the tracks, and tags files for music libraries.")
