# Cross-compiling for 64-bit Windows with clang 14, the second compiler beside mingw-w64 GCC: the
# same target (x86_64-w64-mingw32), mingw-w64's headers and import libraries, the C++ library and
# runtime of Debian's mingw-w64 GCC (POSIX threads flavour), binutils' linker and windres. It keeps
# the code to what both compilers accept.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(qp_target x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${qp_target})
set(CMAKE_CXX_COMPILER_TARGET ${qp_target})
set(CMAKE_RC_COMPILER ${qp_target}-windres)
set(CMAKE_AR ${qp_target}-ar)
set(CMAKE_RANLIB ${qp_target}-ranlib)

# mingw-w64 as the root: without it clang also searches the build machine's /usr/include.
set(CMAKE_SYSROOT /usr/${qp_target})
set(CMAKE_FIND_ROOT_PATH /usr/${qp_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# clang finds no C++ library of its own for this target: it takes GCC's, headers and archives,
# from the folder of the GCC that builds the other preset.
set(qp_gcc_dir /usr/lib/gcc/${qp_target}/12-posix)
if(NOT EXISTS ${qp_gcc_dir}/include/c++/${qp_target} OR NOT EXISTS ${qp_gcc_dir}/libstdc++.a)
    message(FATAL_ERROR "No mingw-w64 GCC 12 (posix) in ${qp_gcc_dir}: install g++-mingw-w64-x86-64-posix")
endif()
set(qp_cxx_headers)
foreach(dir c++ c++/${qp_target} c++/backward)
    string(APPEND qp_cxx_headers " -stdlib++-isystem ${qp_gcc_dir}/include/${dir}")
endforeach()
# (CMake reads this file more than once: set, not appended.)
set(CMAKE_CXX_FLAGS_INIT "${qp_cxx_headers}")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-L${qp_gcc_dir}")
endforeach()
# GCC's C++ library and runtime at the end of every link, as its own driver puts them; libgcc's
# emulated thread-local storage needs winpthreads after it. Appended to the platform's list once
# CMake has set it (a make-rules override is read after the platform files).
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX ${CMAKE_CURRENT_LIST_DIR}/clang-mingw64-libraries.cmake)

# Tests are Windows programs: run them under Wine on a private prefix and display.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
