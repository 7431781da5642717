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

# The release day as seconds since 1970 and as a weekday, for the dated files of the package
# (manual pages, changelog), so that they do not change with the day of the build.
set(vexal_y ${vexal_release_year})
set(vexal_m ${vexal_release_month})
if(vexal_m LESS_EQUAL 2)
    math(EXPR vexal_y "${vexal_y} - 1")
    math(EXPR vexal_m "${vexal_m} + 9")
else()
    math(EXPR vexal_m "${vexal_m} - 3")
endif()
math(EXPR vexal_era "${vexal_y} / 400")
math(EXPR vexal_yoe "${vexal_y} - ${vexal_era} * 400")
math(EXPR vexal_doy "(153 * ${vexal_m} + 2) / 5 + ${vexal_release_day} - 1")
math(EXPR vexal_doe "${vexal_yoe} * 365 + ${vexal_yoe} / 4 - ${vexal_yoe} / 100 + ${vexal_doy}")
math(EXPR vexal_days "${vexal_era} * 146097 + ${vexal_doe} - 719468")
math(EXPR VEXAL_RELEASE_EPOCH "${vexal_days} * 86400")
math(EXPR vexal_weekday "(${vexal_days} + 4) % 7")
list(GET vexal_month_names ${vexal_month_index} vexal_month_name)
string(SUBSTRING "${vexal_month_name}" 0 3 vexal_month_abbr)
set(vexal_weekday_names Sun Mon Tue Wed Thu Fri Sat)
list(GET vexal_weekday_names ${vexal_weekday} vexal_weekday_name)
string(LENGTH "${vexal_release_day}" vexal_day_digits)
set(vexal_day2 ${vexal_release_day})
if(vexal_day_digits EQUAL 1)
    set(vexal_day2 "0${vexal_release_day}")
endif()
# "Fri, 04 Dec 2009 00:00:00 +0000"
set(VEXAL_RELEASE_DATE_RFC2822
    "${vexal_weekday_name}, ${vexal_day2} ${vexal_month_abbr} ${vexal_release_year} 00:00:00 +0000")
