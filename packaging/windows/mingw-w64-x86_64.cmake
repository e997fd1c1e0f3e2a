# Debian's MinGW-w64 cross compiler for 64-bit Windows, in its POSIX thread
# model so that std::thread and std::mutex work. Used for the game and for
# the libraries it links (packaging/windows/build-libraries.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DRUSK_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${DRUSK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DRUSK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DRUSK_MINGW_TRIPLET}-windres)

# Libraries and headers come from the compiler's own tree and from the
# roots given on the command line (-DCMAKE_FIND_ROOT_PATH=the libraries'
# prefix), never from the build machine's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${DRUSK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
