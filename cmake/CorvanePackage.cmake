# A Debian package of what `cmake --install` puts in place: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT "Corvane maintainers <maintainers@corvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offload camera cards into organised, verified archives")
set(CPACK_PACKAGE_DESCRIPTION "Corvane copies the files of a camera card into a project's archive,\n\
hashing every file with SHA-256 while it is written and checking the copy\n\
against the disk before it is recorded. A Qt Quick window and a command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared libraries are found by dpkg-shlibdeps; what the program loads at run time is named here:
# the QML modules the window imports, the platform plugins, the icon font of its symbols and the
# movie reader, opened on the first movie (its package is named by its library's major version).
pkg_check_modules(CORVANE_MOVIE_READER REQUIRED libavformat)
string(REGEX MATCH "^[0-9]+" _movie_reader_major "${CORVANE_MOVIE_READER_VERSION}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, \
qml6-module-qtquick-shapes, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qt6-qpa-plugins, \
fonts-material-design-icons-iconfont, libavformat${_movie_reader_major}")
# Ejecting as a normal user and the notifications go through these services.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2, dbus-user-session, qt6-wayland")
include(CPack)
