# The Debian package: `cpack -G DEB` in a build directory configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does both) makes kelvornis_<version>_<arch>.deb.
#
# The package holds what `cmake --install` installs. Its library dependencies are found by
# dpkg-shlibdeps (packages dpkg-dev and file); what the binaries load only at run time is listed
# here. Updating the MIME, desktop, icon and manual databases is left to the triggers of the
# packages that own them (shared-mime-info, desktop-file-utils, hicolor-icon-theme, man-db).

set(KELVORNIS_PACKAGE_MAINTAINER "Kelvornis maintainers <maintainers@kelvornis.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

# The copyright file, in Debian's machine-readable format, where Debian keeps it for every
# package (also for `cmake --install`, which installs what the package holds).
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright
    @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvornis)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvornis)
set(CPACK_PACKAGE_VENDOR Kelvornis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KELVORNIS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browser for STEP product-data files")
# Debian wants the long description in lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Kelvornis opens STEP files (ISO 10303-21 clear text, .stp and .step) and"
    "shows how their boundary representation is built: the file's lines, every"
    "line that mentions a face or a surface, and for any line every record it"
    "references, followed depth first, in a list that can be restricted to"
    "geometry and saved. Files of hundreds of megabytes open at disk-cache speed."
    ""
    "The package holds the window, kelvornis, and the command-line tool"
    "kelvornis-cli, which gives the same lists for scripts, checks files for"
    "faults and counts their records by entity type.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(kelvornis_depends "")
set(kelvornis_recommends "")
if(TARGET kelvornis)
    # Qt loads these as plugins, so dpkg-shlibdeps cannot see them: the platform plugins (xcb,
    # wayland) without which the window does not start; the SVG icon engine that draws the
    # window's icon (in libqt6svg6 on Debian 12); Qt's own translations of its dialogs.
    list(APPEND kelvornis_depends "qt6-qpa-plugins")
    list(APPEND kelvornis_recommends "libqt6svg6" "qt6-translations-l10n")
    # The 3D view: Open CASCADE's and Qt's OpenGL libraries come in through dpkg-shlibdeps; the
    # OpenGL drivers (Mesa's, also its software renderer) are loaded at run time, so they are
    # named here. Without them the view says that it has no OpenGL.
    if(KELVORNIS_BUILD_VIEW3D)
        list(APPEND kelvornis_recommends "libgl1-mesa-dri")
    endif()
endif()
if(TARGET kelvornis_python)
    # The Python module, in /usr/lib/python3/dist-packages: built for one version of Python 3
    # (its ABI), and NumPy for its tables (File.types(), lines(), offsets()) only.
    list(APPEND kelvornis_depends "python3 (>= ${KELVORNIS_PYTHON_VERSION}~)"
         "python3 (<< ${KELVORNIS_PYTHON_NEXT_VERSION})")
    list(APPEND kelvornis_recommends "python3-numpy")
    string(APPEND CPACK_PACKAGE_DESCRIPTION "\n\nIt also holds the Python 3 module kelvornis:"
           "\nimport kelvornis; f = kelvornis.open('part.stp') reads a file once and"
           "\nanswers every later question about its records from the reader's tables.")
endif()
list(JOIN kelvornis_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
list(JOIN kelvornis_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)

include(CPack)
