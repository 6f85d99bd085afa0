# Cross-build for 64-bit Windows with MinGW-w64 on Linux; the tests run under Wine.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix thread variant of the compiler is the one whose C++ library has std::thread and
# std::mutex. Everything is linked statically, so getsn4271.exe and the test programs are
# single files that need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QL4271_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QL4271_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QL4271_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QL4271_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QL4271_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# libz.a, not the import library of zlib1.dll, which would have to lie beside the program.
set(ZLIB_USE_STATIC_LIBS ON)

# ctest, and the test discovery after each build, run the Windows programs through Wine.
find_program(QL4271_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT QL4271_WINE)
  find_program(QL4271_WINE NAMES wine)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${QL4271_WINE})
