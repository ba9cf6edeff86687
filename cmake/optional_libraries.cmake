# Every optional library follows one rule: AUTO uses it where it is found, ON
# fails the configure step without it, OFF leaves it out.
function(bgm_with option what)
    set(BGM_WITH_${option} AUTO CACHE STRING "${what}: AUTO (where found), ON or OFF")
    set_property(CACHE BGM_WITH_${option} PROPERTY STRINGS AUTO ON OFF)
    if(NOT BGM_WITH_${option} MATCHES "^(AUTO|ON|OFF)$")
        message(FATAL_ERROR
            "BGM_WITH_${option} must be AUTO, ON or OFF, not ${BGM_WITH_${option}}")
    endif()
endfunction()
# What a library not found means, as BGM_WITH_<option> says: FEATURE names
# what is left out, NAME the library and PACKAGE what to install.
function(bgm_not_found option feature name package)
    # Found through pkg-config, which itself may be missing.
    if(DEFINED PKG_CONFIG_FOUND AND NOT PKG_CONFIG_FOUND)
        string(APPEND package " and pkg-config")
    endif()
    if(BGM_WITH_${option} STREQUAL "ON")
        message(FATAL_ERROR
            "BGM_WITH_${option}=ON, but ${name} was not found; on Debian, install ${package}")
    endif()
    message(STATUS "${feature}: left out, no ${name} found (on Debian, install ${package})")
endfunction()

# Each optional container's library: AUTO uses it where it is found, ON fails
# the configure step without it, OFF leaves it out. Debian's -dev package
# through pkg-config, or for the Windows cross build a static one made from
# Debian's source package by tools/build_static_libs.sh.
# What a static archive needs of Windows's system libraries, which its
# package file would have named: libmpg123 opens files by their UTF-8 names
# through shlwapi, and libavutil seeds its random numbers through bcrypt.
set(bgm_windows_libs_mpg123 shlwapi)
set(bgm_windows_libs_avutil bcrypt)
# FORMAT: the option's suffix, BGM_WITH_FORMAT. MODULES: the pkg-config modules
# of the Linux build. SOURCES: Debian's source packages that the Windows build
# makes static libraries of, in order, and ARCHIVES the libraries, users first.
# NAME and PACKAGE: what to call the library and what to install, in messages.
# FEATURE: for a library that makes no container but an option ("--replaygain"):
# the build then has bgm_<format>_found set, and no format more. ROOM: the
# room that links it, encode where none is named.
function(bgm_optional_format format)
    cmake_parse_arguments(arg "" "NAME;PACKAGE;FEATURE;ROOM" "MODULES;SOURCES;ARCHIVES" ${ARGN})
    if(NOT arg_ROOM)
        set(arg_ROOM encode)
    endif()
    if(BGM_WITH_${format} STREQUAL "OFF")
        return()
    endif()
    string(TOLOWER ${format} name)
    if(BGM_STATIC_LIBS)
        execute_process(
            COMMAND ${PROJECT_SOURCE_DIR}/tools/build_static_libs.sh ${BGM_STATIC_LIBS}
                    ${CMAKE_TOOLCHAIN_FILE} ${arg_SOURCES}
            RESULT_VARIABLE build_failed)
        if(build_failed)
            message(FATAL_ERROR "${arg_NAME} could not be built from Debian's source packages "
                                "(see above); -D BGM_WITH_${format}=OFF builds without it")
        endif()
        # Not through their package files, which may ask for libraries left out.
        set(found)
        foreach(archive ${arg_ARCHIVES})
            # libogg is linked by Vorbis and Opus alike.
            if(TARGET bgm_static_${archive})
                list(APPEND found bgm_static_${archive})
                continue()
            endif()
            add_library(bgm_static_${archive} STATIC IMPORTED)
            # libopusenc's header includes <opus.h>, as opus.pc points there;
            # TagLib's users include its headers by their names alone too, as
            # taglib.pc has it, though only its own (its opusfile.h is not
            # opusfile's).
            set(static_includes ${BGM_STATIC_LIBS}/include ${BGM_STATIC_LIBS}/include/opus)
            if(archive STREQUAL "tag")
                list(APPEND static_includes ${BGM_STATIC_LIBS}/include/taglib)
            endif()
            set_target_properties(bgm_static_${archive} PROPERTIES
                IMPORTED_LOCATION ${BGM_STATIC_LIBS}/lib/lib${archive}.a
                INTERFACE_INCLUDE_DIRECTORIES "${static_includes}"
                # Else their headers declare the functions a DLL's on Windows.
                INTERFACE_COMPILE_DEFINITIONS "FLAC__NO_DLL;TAGLIB_STATIC")
            # Their configure scripts build with _FORTIFY_SOURCE, whose
            # checks MinGW keeps in libssp; some call into Windows's own
            # libraries too (bgm_windows_libs_ARCHIVE).
            if(WIN32)
                set(system_libs ${bgm_windows_libs_${archive}} ssp)
                set_target_properties(bgm_static_${archive} PROPERTIES
                    INTERFACE_LINK_LIBRARIES "${system_libs}")
            endif()
            list(APPEND found bgm_static_${archive})
        endforeach()
    else()
        find_package(PkgConfig QUIET)
        if(PKG_CONFIG_FOUND)
            pkg_check_modules(${format} QUIET IMPORTED_TARGET ${arg_MODULES})
        endif()
        if(${format}_FOUND)
            set(found PkgConfig::${format})
        else()
            set(what "${format} output")
            if(arg_FEATURE)
                set(what ${arg_FEATURE})
            endif()
            bgm_not_found(${format} "${what}" "${arg_NAME}" "${arg_PACKAGE}")
            return()
        endif()
    endif()
    target_link_libraries(bgm_${arg_ROOM} PUBLIC ${found})
    target_compile_definitions(bgm_${arg_ROOM} PUBLIC BGM_HAVE_${format}=1)
    if(arg_FEATURE)
        set(bgm_${name}_found TRUE PARENT_SCOPE)
    else()
        set(bgm_formats ${bgm_formats} ${name} PARENT_SCOPE)
    endif()
endfunction()
