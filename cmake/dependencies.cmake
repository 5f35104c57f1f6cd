# The player's third-party libraries, as imported targets sunvale::zip,
# sunvale::jsoncpp and sunvale::mpg123. They come from CMake packages where the
# library installs one (our MinGW builds, vcpkg), else from a plain search.
# A static libzip names zlib in its link interface without finding it.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(libzip CONFIG REQUIRED)
add_library(sunvale::zip ALIAS libzip::zip)

find_package(jsoncpp CONFIG REQUIRED)
if(TARGET jsoncpp_static)
  add_library(sunvale::jsoncpp ALIAS jsoncpp_static)
else()
  add_library(sunvale::jsoncpp ALIAS JsonCpp::JsonCpp)
endif()

find_package(mpg123 CONFIG QUIET)
if(TARGET MPG123::libmpg123)
  add_library(sunvale::mpg123 ALIAS MPG123::libmpg123)
else()
  find_path(MPG123_INCLUDE_DIR mpg123.h REQUIRED)
  find_library(MPG123_LIBRARY NAMES mpg123 libmpg123 REQUIRED)
  add_library(sunvale_mpg123 INTERFACE)
  target_include_directories(sunvale_mpg123 INTERFACE ${MPG123_INCLUDE_DIR})
  # A static libmpg123 opens its files through shlwapi's path functions.
  target_link_libraries(sunvale_mpg123 INTERFACE ${MPG123_LIBRARY} shlwapi)
  add_library(sunvale::mpg123 ALIAS sunvale_mpg123)
endif()
