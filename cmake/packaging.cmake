# What an install carries, and the packages made of it: the program, its
# manual, the licence, the changelog, and the notices of every library this
# build links with their full texts as Debian ships them.
include(GNUInstallDirs)

# The changelog's newest entry is the version being made.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md bgm_release REGEX "^## \\[" LIMIT_COUNT 1)
if(NOT bgm_release MATCHES "^## \\[([0-9.]+)\\] - ([0-9-]+)$")
    message(FATAL_ERROR "CHANGELOG.md: the newest entry is not '## [VERSION] - DATE'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md's newest entry is ${CMAKE_MATCH_1}, the project ${PROJECT_VERSION}")
endif()
set(bgm_release_date ${CMAKE_MATCH_2})

# Each linked library's Debian package, whose copyright file holds its
# licence, and the name its copy takes.
set(bgm_notices nlohmann-json3-dev:nlohmann-json)
if("flac" IN_LIST bgm_formats)
    list(APPEND bgm_notices libflac-dev:flac nettle-dev:nettle)
endif()
if("vorbis" IN_LIST bgm_formats)
    list(APPEND bgm_notices libogg-dev:libogg libvorbis-dev:libvorbis nettle-dev:nettle)
endif()
if("opus" IN_LIST bgm_formats)
    list(APPEND bgm_notices libogg-dev:libogg libopus-dev:opus libopusenc-dev:libopusenc
        libsoxr-dev:libsoxr)
endif()
if("mp3" IN_LIST bgm_formats)
    # libmpg123 decodes the sink's frames for the peak tags.
    list(APPEND bgm_notices libmp3lame-dev:lame libmpg123-dev:mpg123)
endif()
if("m4a" IN_LIST bgm_formats)
    # One notice for FFmpeg's libraries, whose source package is one.
    list(APPEND bgm_notices libavcodec-dev:ffmpeg libtag1-dev:taglib)
endif()
if(bgm_loudness_found)
    list(APPEND bgm_notices libebur128-dev:libebur128)
endif()
if(bgm_play_found)
    list(APPEND bgm_notices libsdl2-dev:sdl2)
endif()
if(WIN32)
    # The executable holds MinGW-w64's runtime and threads and GCC's runtime.
    list(APPEND bgm_notices mingw-w64-x86-64-dev:mingw-w64
        gcc-mingw-w64-x86-64-posix-runtime:gcc-runtime)
elseif(EMSCRIPTEN)
    # The page's WebAssembly holds Emscripten's C and C++ runtime.
    list(APPEND bgm_notices emscripten:emscripten)
else()
    list(APPEND bgm_notices libacl1-dev:acl)
endif()
list(REMOVE_DUPLICATES bgm_notices)
set(bgm_notice_files)
foreach(notice ${bgm_notices})
    string(REPLACE ":" ";" pair ${notice})
    list(GET pair 0 package)
    list(GET pair 1 name)
    if(NOT EXISTS /usr/share/doc/${package}/copyright)
        message(STATUS "Notices: no /usr/share/doc/${package}/copyright to ship for ${name}")
        continue()
    endif()
    configure_file(/usr/share/doc/${package}/copyright licenses/${name}.txt COPYONLY)
    list(APPEND bgm_notice_files ${CMAKE_CURRENT_BINARY_DIR}/licenses/${name}.txt)
endforeach()
# The licences those files name by their path on a Debian system.
foreach(licence GPL-2 GPL-3 LGPL-2 LGPL-2.1 LGPL-3 Apache-2.0 MPL-1.1)
    if(EXISTS /usr/share/common-licenses/${licence})
        configure_file(/usr/share/common-licenses/${licence} licenses/${licence}.txt COPYONLY)
        list(APPEND bgm_notice_files ${CMAKE_CURRENT_BINARY_DIR}/licenses/${licence}.txt)
    endif()
endforeach()

# What the guide links to, beside it as in the source tree.
set(bgm_linked_docs docs/building.md docs/fade_curves.svg docs/files.md docs/formats.md
    docs/list-json.md docs/usage.md
    docs/speed.md docs/third-party.md)

if(EMSCRIPTEN)
    # The page's folder, put on a web host as it is, carries the texts the
    # zip does, under the same names.
    set(page ${PROJECT_BINARY_DIR}/page)
    configure_file(LICENSE ${page}/LICENSE.txt COPYONLY)
    configure_file(docs/third-party.md ${page}/THIRD-PARTY.txt COPYONLY)
    file(REMOVE_RECURSE ${page}/licenses)
    file(COPY ${bgm_notice_files} DESTINATION ${page}/licenses)
endif()
if(WIN32)
    # A folder to unpack and run from: the texts beside the program.
    install(TARGETS bgm_extract RUNTIME DESTINATION .)
    # A guide of its own for a Windows player, not the build guide: what to do
    # with the program, and the texts beside it as the zip names them.
    configure_file(packaging/README-windows.txt packaging/README.txt @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION .)
    install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
    install(FILES CHANGELOG.md DESTINATION . RENAME CHANGELOG.txt)
    install(FILES docs/third-party.md DESTINATION . RENAME THIRD-PARTY.txt)
    install(FILES ${bgm_linked_docs} DESTINATION docs)
    install(FILES ${bgm_notice_files} DESTINATION licenses)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME bgm_extract-${PROJECT_VERSION}-windows-x86_64)
else()
    install(TARGETS bgm_extract RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES README.md LICENSE docs/third-party.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${bgm_linked_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
    install(FILES ${bgm_notice_files} DESTINATION ${CMAKE_INSTALL_DOCDIR}/licenses)
    if(NOT BGM_DEBIAN_PACKAGE)
        install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
        install(FILES man/bgm_extract.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
        include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)
    endif()
endif()
# Both packages in one folder, whichever tree made them.
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/build/packages)
include(CPack)
