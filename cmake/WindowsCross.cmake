# What the Windows cross build takes from the host (included by the top CMakeLists.txt when
# cross-compiling for Windows): the header-only CLI11 and nlohmann-json of Debian's packages,
# GoogleTest built from its Debian source, zlib from the mingw-w64 tree, and programs linked
# statically so that they need only KERNEL32 and the C runtime.

# Only the two libraries' own headers are visible, not the host's /usr/include.
set(_hostHeaders ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_hostHeaders})
foreach(dir CLI nlohmann)
    if(NOT EXISTS /usr/include/${dir})
        message(FATAL_ERROR "/usr/include/${dir} is missing: install libcli11-dev and nlohmann-json3-dev")
    endif()
    file(CREATE_LINK /usr/include/${dir} ${_hostHeaders}/${dir} SYMBOLIC)
endforeach()
set(CLI11_INCLUDE_DIR ${_hostHeaders} CACHE PATH "CLI11 headers (from the host)")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_hostHeaders})

set(ZLIB_USE_STATIC_LIBS ON)

add_link_options(-static)
# Unicode file names come as UTF-8 through the manifest in cli/.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

if(BUILD_TESTING AND KELVORNIS_BUILD_TESTS)
    set(KELVORNIS_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source (Debian: googletest)")
    if(NOT EXISTS ${KELVORNIS_GTEST_SOURCE}/CMakeLists.txt)
        message(FATAL_ERROR "${KELVORNIS_GTEST_SOURCE} is missing: install googletest")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${KELVORNIS_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    target_compile_options(gtest PRIVATE -O1) # as the tests (tests/CMakeLists.txt)
    if(NOT TARGET GTest::gtest)
        add_library(GTest::gtest ALIAS gtest)
    endif()
endif()
