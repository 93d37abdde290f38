# `cpack -G DEB` in the build folder makes a Debian package of what `cmake --install` puts in
# place; its dependencies are read off the binary by dpkg-shlibdeps (Debian's dpkg-dev).
set(CPACK_PACKAGE_NAME plix)
set(CPACK_PACKAGE_VENDOR "${PLIX_MAKER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# The summary and each line of the description at most 80 columns wide, as Debian's
# package checker (lintian) wants them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Picture viewer with a Japanese user interface (画像ビューア)")
set(CPACK_PACKAGE_DESCRIPTION "PLIX shows the pictures of a folder in a window whose texts are in Japanese.
Pick a drive and a folder, and the folder's BMP, GIF, JPEG and ICO pictures are
listed, in listing order or newest first. Zoom a picture by a percentage, pan
it with the scroll bars or the cursor keys, and step through the folder with
the keypad or as a slideshow of 0.1 to 10 seconds a picture. Animated GIFs play
with their own delays, and pictures with a colour profile are shown in sRGB.")
set(CPACK_PACKAGE_CONTACT "${PLIX_MAINTAINER} <${PLIX_FEEDBACK_MAIL}>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PLIX_MAINTAINER} <${PLIX_FEEDBACK_MAIL}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PLIX_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's X11 platform plug-in; the Japanese fonts the window's labels are drawn in, and
# Qt's Wayland platform plug-in, without which a Wayland session shows the window
# through XWayland.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The libraries the program loads by name when it first needs them (AVIF, JPEG XL) are not
# linked, so dpkg-shlibdeps does not see them: the packages that hold them, named here.
get_property(plix_loaded GLOBAL PROPERTY PLIX_LOADED_LIBRARIES)
find_program(PLIX_DPKG_QUERY dpkg-query)
set(plix_loaded_packages)
foreach(lib ${plix_loaded})
  if(NOT PLIX_DPKG_QUERY)
    message(STATUS "dpkg-query not found: the package does not name the package of ${lib}")
    break()
  endif()
  execute_process(COMMAND ${PLIX_DPKG_QUERY} -S ${lib} OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    file(REAL_PATH ${lib} real)
    execute_process(COMMAND ${PLIX_DPKG_QUERY} -S ${real} OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
  endif()
  string(REGEX MATCH "^[^:]+" package "${owner}")
  if(failed OR NOT package)
    message(FATAL_ERROR "no package holds ${lib}")
  endif()
  list(APPEND plix_loaded_packages ${package})
endforeach()
list(REMOVE_DUPLICATES plix_loaded_packages)
foreach(package ${plix_loaded_packages})
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${package}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, qt6-wayland")
set(CPACK_STRIP_FILES ON)
include(CPack)
