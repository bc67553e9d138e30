# The Windows release: `cpack` in the Windows build (cmake --preset windows) makes
# kelvornis-cli-<version>-windows-x86_64.zip with kelvornis-cli.exe, the README and the licence
# in one folder of that name (the exe is linked statically: it needs nothing beside it); and,
# when the window is built, `cpack --config CPackWindowConfig.cmake` makes
# kelvornis-<version>-windows-x86_64.zip with both exes, Qt's DLLs and
# plugins, the mingw-w64 runtime Qt was built against, Qt's German translations and a qt.conf
# that points Qt at them: a folder that runs wherever it is unpacked.
set(_zipCli kelvornis-cli-${PROJECT_VERSION}-windows-x86_64)
set(_zipWindow kelvornis-${PROJECT_VERSION}-windows-x86_64)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .
        COMPONENT cli)
install(TARGETS kelvornis-cli RUNTIME DESTINATION . COMPONENT cli)
set(_components cli)

if(TARGET kelvornis)
    set(_qt "${KELVORNIS_QT_MINGW_DIR}")
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .
            COMPONENT window)
    install(TARGETS kelvornis kelvornis-cli RUNTIME DESTINATION . COMPONENT window)
    install(FILES ${_qt}/bin/Qt6Core.dll ${_qt}/bin/Qt6Gui.dll ${_qt}/bin/Qt6Widgets.dll
            DESTINATION . COMPONENT window)
    install(FILES ${_qt}/plugins/platforms/qwindows.dll DESTINATION plugins/platforms
            COMPONENT window)
    install(FILES ${_qt}/plugins/styles/qwindowsvistastyle.dll DESTINATION plugins/styles
            COMPONENT window)
    install(FILES ${_qt}/plugins/imageformats/qico.dll ${_qt}/plugins/imageformats/qjpeg.dll
            ${_qt}/plugins/imageformats/qgif.dll DESTINATION plugins/imageformats
            COMPONENT window)
    # Qt's DLLs use the shared C++ runtime of the compiler they were built with.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                    OUTPUT_VARIABLE _libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                    OUTPUT_VARIABLE _libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
    find_file(KELVORNIS_WINPTHREAD_DLL libwinpthread-1.dll
              PATHS /usr/${KELVORNIS_MINGW_TRIPLE}/lib NO_DEFAULT_PATH REQUIRED)
    foreach(dll ${_libstdcxx} ${_libgcc})
        if(NOT IS_ABSOLUTE "${dll}" OR NOT EXISTS "${dll}")
            message(FATAL_ERROR "The compiler does not know where ${dll} is")
        endif()
    endforeach()
    install(FILES ${_libstdcxx} ${_libgcc} ${KELVORNIS_WINPTHREAD_DLL} DESTINATION .
            COMPONENT window)
    # Debian's runtime DLLs carry their symbols: 25 MB of the 40.
    install(CODE "foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
                      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dll}\")
                  endforeach()" COMPONENT window)
    # The German texts of Qt's own dialogs (Debian's qt6-translations-l10n: the files are the
    # same on every system).
    set(KELVORNIS_QT_TRANSLATIONS /usr/share/qt6/translations CACHE PATH
        "Qt's translations (Debian: qt6-translations-l10n)")
    if(NOT EXISTS ${KELVORNIS_QT_TRANSLATIONS}/qtbase_de.qm)
        message(FATAL_ERROR "${KELVORNIS_QT_TRANSLATIONS}/qtbase_de.qm is missing: install "
                            "qt6-translations-l10n")
    endif()
    install(FILES ${KELVORNIS_QT_TRANSLATIONS}/qtbase_de.qm DESTINATION translations
            COMPONENT window)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/qt.conf DESTINATION . COMPONENT window)
    list(APPEND _components window)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kelvornis)
set(CPACK_PACKAGE_VENDOR Kelvornis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${_zipCli})
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Kelvornis;cli;/")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
# The window's ZIP: the same configuration, of the other component and name.
if(window IN_LIST _components)
    file(WRITE ${CMAKE_BINARY_DIR}/CPackWindowConfig.cmake
         "include(\"${CMAKE_BINARY_DIR}/CPackConfig.cmake\")\n"
         "set(CPACK_INSTALL_CMAKE_PROJECTS \"${CMAKE_BINARY_DIR};Kelvornis;window;/\")\n"
         "set(CPACK_PACKAGE_FILE_NAME ${_zipWindow})\n")
endif()
