# Read by CMake after its Windows platform files when cmake/toolchain-mingw64-clang.cmake builds:
# the standard libraries of every C++ link end with GCC's C++ library and runtime, winpthreads on
# both sides of libgcc (its emulated thread-local storage calls into it).
string(APPEND CMAKE_CXX_STANDARD_LIBRARIES_INIT " -lstdc++ -lpthread -lgcc_eh -lgcc -lpthread")
