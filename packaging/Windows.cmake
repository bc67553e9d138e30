# The Windows release: `cpack -G ZIP` in the Windows build (cmake --preset windows) makes
# kelvornis-cli-<version>-windows-x86_64.zip with kelvornis-cli.exe, the README and the licence
# in one folder of that name. The exe is linked statically: it needs nothing beside it.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kelvornis-cli)
set(CPACK_PACKAGE_VENDOR Kelvornis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME kelvornis-cli-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
