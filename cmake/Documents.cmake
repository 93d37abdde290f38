# The documents installed with the program:
# - the manual page, in English (share/man/man1/plix.1.gz) and in Japanese
#   (share/man/ja/man1/plix.1.gz), made from docs/man/ with this build's settings in place;
# - share/doc/plix/copyright, in Debian's machine-readable format, with the licence
#   text and the copyright line taken from LICENSE;
# - share/doc/plix/changelog.gz, from packaging/changelog: the package is Debian-native
#   (its version has no Debian revision), and a native package's Debian changelog is
#   installed under that name.
# Everything compressed is compressed with gzip -9n: the most compression, and neither
# the name nor the time of the file in the header, so the same sources give the same bytes.
include(GNUInstallDirs)
find_program(PLIX_GZIP gzip REQUIRED)
set(plix_docs_dir ${PROJECT_BINARY_DIR}/documents)

# A build setting as text of a manual page: never read as a request or an escape, a
# newline taken as a space, its hyphens kept as they are typed (\-, no line break after
# them). An address is never hyphenated either (\%).
function(plix_roff_text out value)
  string(REPLACE "\\" "\\e" value "${value}")
  string(REPLACE "\n" " " value "${value}")
  string(REPLACE "-" "\\-" value "${value}")
  if(ARGN STREQUAL "ADDRESS")
    set(value "\\%${value}")
  else()
    set(value "\\&${value}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
plix_roff_text(PLIX_MAN_MAKER "${PLIX_MAKER}")
plix_roff_text(PLIX_MAN_FEEDBACK_MAIL "${PLIX_FEEDBACK_MAIL}" ADDRESS)
plix_roff_text(PLIX_MAN_HOMEPAGE "${PLIX_HOMEPAGE}" ADDRESS)
plix_roff_text(PLIX_MAN_APP_ID "${PLIX_APP_ID}" ADDRESS)

# gzip -9n of a file made when the build is configured, kept beside it.
set(plix_compressed)
function(plix_compress file)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${PLIX_GZIP} -9 -n -k -f ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${file}"
    VERBATIM)
  set(plix_compressed ${plix_compressed} ${file}.gz PARENT_SCOPE)
endfunction()

# The manual pages: docs/man/plix.1.in in English, docs/man/<language>/plix.1.in translated.
foreach(language IN ITEMS "" ja)
  if(language)
    set(page_dir ${language}/man1)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${language}/plix.1.in)
  else()
    set(page_dir man1)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/plix.1.in)
  endif()
  configure_file(${source} ${plix_docs_dir}/man/${page_dir}/plix.1 @ONLY)
  plix_compress(${plix_docs_dir}/man/${page_dir}/plix.1)
  install(FILES ${plix_docs_dir}/man/${page_dir}/plix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${page_dir})
endforeach()

# The copyright file: the licence's text and its copyright line come from LICENSE, so the
# two never differ. A paragraph break in the text is a line holding only "." there.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE plix_licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT plix_licence MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) <year> <holder>\"")
endif()
set(PLIX_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${plix_licence}" "Permission is hereby granted" plix_licence_start)
if(plix_licence_start LESS 0)
  message(FATAL_ERROR "LICENSE does not hold the MIT licence's text")
endif()
string(SUBSTRING "${plix_licence}" ${plix_licence_start} -1 plix_licence)
string(STRIP "${plix_licence}" plix_licence)
string(REPLACE "\n\n" "\n.\n" plix_licence "${plix_licence}")
string(REPLACE "\n" "\n " PLIX_LICENCE_TEXT " ${plix_licence}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${plix_docs_dir}/copyright @ONLY)
install(FILES ${plix_docs_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${plix_docs_dir}/changelog COPYONLY)
plix_compress(${plix_docs_dir}/changelog)
install(FILES ${plix_docs_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(plix_documents ALL DEPENDS ${plix_compressed})
