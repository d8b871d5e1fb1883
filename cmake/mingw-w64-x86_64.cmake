# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix-thread variant, for std::thread and the
# threads Qt itself starts); test programs run under Wine.
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DRUTLAB_QT_WINDOWS=<Qt built for x86_64-w64-mingw32>
#
# QT_HOST_PATH names the Qt of the build machine (Debian's, /usr by default): the cross build runs its moc,
# rcc and uic. Without RUTLAB_QT_WINDOWS only Qt-free parts can be configured (tests/windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RUTLAB_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RUTLAB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RUTLAB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RUTLAB_MINGW_TRIPLE}-windres)

set(RUTLAB_QT_WINDOWS "" CACHE PATH "Prefix of a Qt built for x86_64-w64-mingw32")
set(RUTLAB_WINDOWS_DEPS "" CACHE PATH "Prefix of libxlsxwriter (and libpq) built for x86_64-w64-mingw32 (scripts/windows-deps)")
set(QT_HOST_PATH "/usr" CACHE PATH "Qt of the build machine, whose tools (moc, rcc, uic) the cross build runs")
set(QT_HOST_PATH_CMAKE_DIR "${QT_HOST_PATH}/lib/x86_64-linux-gnu/cmake" CACHE PATH
    "CMake packages of the build machine's Qt (Debian keeps them under the multiarch folder)")

# Libraries, headers and CMake packages only from the MinGW sysroot and the Windows Qt; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${RUTLAB_MINGW_TRIPLE})
if(RUTLAB_QT_WINDOWS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${RUTLAB_QT_WINDOWS}")
  list(APPEND CMAKE_PREFIX_PATH "${RUTLAB_QT_WINDOWS}")
endif()
if(RUTLAB_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${RUTLAB_WINDOWS_DEPS}")
  list(APPEND CMAKE_PREFIX_PATH "${RUTLAB_WINDOWS_DEPS}")
endif()
# pkg-config must not hand the build machine's libraries (its libxlsxwriter) to the Windows program: it looks
# only among the Windows libraries, and finds nothing without them.
if(RUTLAB_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${RUTLAB_WINDOWS_DEPS}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_CURRENT_LIST_DIR}/no-windows-libraries")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest (and add_custom_command) start the .exe files through Wine.
find_program(RUTLAB_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${RUTLAB_WINE}")
