# True Windows PE programs (posix thread model for std::mutex and std::thread),
# linked statically so that no DLL but the system's is needed beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# SUNVALE_DEPS: the folder our static builds of libzip, jsoncpp and libmpg123 are installed in.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${SUNVALE_DEPS})
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SUNVALE_DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
