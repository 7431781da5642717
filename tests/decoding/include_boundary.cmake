# The decoding core sees only its own headers: a file compiled as the core compiles (its include
# path, nothing else) builds with a header of decoding/ and fails to find one of viewer/ or ftp/.
# Each probe is a target outside "all" that its test builds; the tests share the build tree, so
# they run one at a time.
#   vexal_include_probe(NAME HEADER EXPECTED): the test decoding.include_boundary.NAME compiles
#   a file that includes HEADER and passes when the build's output matches EXPECTED, or with an
#   empty EXPECTED when the build succeeds.
function(vexal_include_probe name header expected)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/include_probe_${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n\nint main() { return 0; }\n")
    set(probe include_probe_${name})
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${source})
    set_target_properties(${probe} PROPERTIES AUTOMOC OFF)
    target_include_directories(${probe} PRIVATE
        $<TARGET_PROPERTY:vexal_decoding,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>)
    add_test(NAME decoding.include_boundary.${name}
             COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target ${probe})
    set_tests_properties(decoding.include_boundary.${name} PROPERTIES
                         RESOURCE_LOCK vexal_build_tree)
    if(expected)
        set_tests_properties(decoding.include_boundary.${name} PROPERTIES
                             PASS_REGULAR_EXPRESSION "${expected}")
    endif()
endfunction()

vexal_include_probe(own_header decoding/wod_decoder.h "")
vexal_include_probe(viewer_header viewer/main_window/form1.h "viewer/main_window/form1.h: No such file")
vexal_include_probe(ftp_window_header ftp/window/form2.h "ftp/window/form2.h: No such file")
vexal_include_probe(ftp_session_header ftp/session/ftp_session.h "ftp/session/ftp_session.h: No such file")
