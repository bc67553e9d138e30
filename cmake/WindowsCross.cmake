# What the Windows cross build takes from the host (included by the top CMakeLists.txt when
# cross-compiling for Windows): the header-only CLI11 and nlohmann-json of Debian's packages,
# GoogleTest built from its Debian source, zlib from the mingw-w64 tree, programs linked
# statically so that they need only KERNEL32 and the C runtime (the window: and Qt's DLLs), and
# the Qt for mingw-w64 that scripts/qt-mingw.sh builds.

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

# The window needs Qt for mingw-w64: KELVORNIS_QT_MINGW names its folder (also from the
# environment); else the one scripts/qt-mingw.sh has built for this toolchain, if any. Its tools
# (moc, rcc, uic) are the host's, of Debian's own Qt of the same version.
set(KELVORNIS_QT_MINGW "" CACHE PATH
    "Qt for mingw-w64 (scripts/qt-mingw.sh prints it); empty: the one that script built")
set(_qtMingw "${KELVORNIS_QT_MINGW}")
if(NOT _qtMingw)
    set(_qtMingw "$ENV{KELVORNIS_QT_MINGW}")
endif()
if(NOT _qtMingw)
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/qt-mingw.sh --path
                    OUTPUT_VARIABLE _qtMingwCached OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _qtMingwBuilt ERROR_QUIET)
    if(_qtMingwBuilt EQUAL 0)
        set(_qtMingw "${_qtMingwCached}")
    endif()
endif()
if(KELVORNIS_BUILD_UI AND _qtMingw AND EXISTS "${_qtMingw}/lib/cmake/Qt6/Qt6Config.cmake")
    message(STATUS "The window for Windows, with the Qt in ${_qtMingw}")
    set(KELVORNIS_QT_MINGW_DIR "${_qtMingw}")
    list(APPEND CMAKE_PREFIX_PATH "${_qtMingw}")
    list(APPEND CMAKE_FIND_ROOT_PATH "${_qtMingw}")
    set(QT_HOST_PATH /usr CACHE PATH "The host's Qt (its tools)")
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
        "The host Qt's CMake folder (Debian's layout)")
    # The tests of the window run with Qt's DLLs, the runtime Qt was built with and a fonts folder
    # for the offscreen platform (cmake/wine-run.sh, below).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                    OUTPUT_VARIABLE _runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_runtime "${_runtime}" DIRECTORY)
    set(_testDlls "${_qtMingw}/bin:${_runtime}:/usr/${KELVORNIS_MINGW_TRIPLE}/lib")
else()
    if(KELVORNIS_BUILD_UI)
        message(STATUS "No Qt for mingw-w64 (scripts/qt-mingw.sh builds one): no window for Windows")
    endif()
    set(KELVORNIS_BUILD_UI OFF)
endif()

# Every test program runs through cmake/wine-run.sh: it starts again a run that Wine never started,
# and gives the window's tests their DLLs, fonts and Qt's variables ("-": no DLLs to add).
if(NOT _testDlls)
    set(_testDlls -)
endif()
if(KELVORNIS_WINE)
    set(KELVORNIS_TEST_FONTS /usr/share/fonts/truetype/dejavu CACHE PATH
        "Fonts of the window's tests under Wine (Debian: fonts-dejavu-core)")
    set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh "${_testDlls}"
        ${KELVORNIS_TEST_FONTS})
endif()
