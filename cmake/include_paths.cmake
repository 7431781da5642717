# Each library's headers are included as "<folder>/<name>.h" (decoding/wod_decoder.h). A
# target is given the folder of each library it uses and nothing else: the include path is a
# folder of the build tree that holds one link, named as the folder, to the folder of the
# source tree. A decoding/ file that includes a viewer/ or ftp/ header therefore fails to
# compile, rather than the link step noticing (if at all).
#   vexal_include_folder(TARGET SCOPE FOLDER): FOLDER (decoding, viewer, ftp, fetch, app, tests) for TARGET,
#   SCOPE as for target_include_directories.
function(vexal_include_folder target scope folder)
    set(root ${PROJECT_BINARY_DIR}/include/${folder})
    if(NOT IS_SYMLINK ${root}/${folder})
        file(MAKE_DIRECTORY ${root})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} ${root})
endfunction()
