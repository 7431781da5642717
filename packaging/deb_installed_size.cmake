# Run by CPack after it wrote the Debian package (CPACK_POST_BUILD_SCRIPTS). CPack's DEB
# generator counts a symbolic link at the size of the file it points to, so the two links in
# bin/ doubled the package's Installed-Size. This writes the field as dpkg-gencontrol computes
# it: every regular file and link rounded up to whole KiB, 1 KiB for each folder. The files of
# the package are left as they are.
find_program(VEXAL_DPKG_DEB dpkg-deb REQUIRED)
# The walk below lists a link to a folder as a link, without entering it.
cmake_policy(SET CMP0009 NEW)

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    set(tree ${CPACK_TOPLEVEL_DIRECTORY}/installed-size)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND ${VEXAL_DPKG_DEB} --raw-extract ${deb} ${tree}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb could not unpack ${deb}")
    endif()

    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${tree} ${tree}/*)
    set(kib 0)
    foreach(entry IN LISTS entries)
        if(entry MATCHES "^DEBIAN(/|$)")
            continue()
        endif()
        set(path ${tree}/${entry})
        if(IS_SYMLINK ${path})
            file(READ_SYMLINK ${path} target)
            string(LENGTH "${target}" bytes)
        elseif(IS_DIRECTORY ${path})
            math(EXPR kib "${kib} + 1")
            continue()
        else()
            file(SIZE ${path} bytes)
        endif()
        math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    endforeach()

    file(READ ${tree}/DEBIAN/control control)
    string(REGEX REPLACE "(^|\n)Installed-Size: [0-9]+\n" "\\1Installed-Size: ${kib}\n" control
                         "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
    execute_process(
        COMMAND ${VEXAL_DPKG_DEB} --root-owner-group -Zxz --build ${tree} ${deb}
        RESULT_VARIABLE status
        OUTPUT_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb could not build ${deb} again")
    endif()
    file(REMOVE_RECURSE ${tree})
    message(STATUS "${deb}: Installed-Size ${kib} KiB")
endforeach()
