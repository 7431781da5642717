# The version and the release date reach the code through one generated header, from
# project(VERSION) and VEXAL_RELEASE_DATE alone.
string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" vexal_date_ok
       "${VEXAL_RELEASE_DATE}")
if(NOT vexal_date_ok)
    message(FATAL_ERROR "VEXAL_RELEASE_DATE must read YYYY-MM-DD, not '${VEXAL_RELEASE_DATE}'")
endif()
set(vexal_release_year ${CMAKE_MATCH_1})
math(EXPR vexal_release_month "${CMAKE_MATCH_2}")
math(EXPR vexal_release_day "${CMAKE_MATCH_3}")
set(vexal_month_names January February March April May June July August September October
    November December)
math(EXPR vexal_month_index "${vexal_release_month} - 1")
list(GET vexal_month_names ${vexal_month_index} vexal_release_month_name)
# "December 4, 2009", as the Info window writes it.
set(VEXAL_RELEASE_DATE_TEXT
    "${vexal_release_month_name} ${vexal_release_day}, ${vexal_release_year}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${PROJECT_BINARY_DIR}/generated/vexal/version.h @ONLY)
add_library(vexal_version INTERFACE)
target_include_directories(vexal_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
