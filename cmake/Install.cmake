# Install rules and the Debian package. Included last, once every folder has
# added its targets: the programs go to bin, the shared libraries and other
# programs that src/ builds (the companion libraries and probes, whatever of
# them exists) to private folders; then the desktop entry and icon, the
# systemd user units, the sandbox's demo data and the README.
include(GNUInstallDirs)

set(TARNFETCH_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tarnfetch)
set(TARNFETCH_PRIVATE_EXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/tarnfetch)
set(TARNFETCH_SHAREDIR ${CMAKE_INSTALL_DATADIR}/tarnfetch)
set(TARNFETCH_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/tarnfetch)
# The programs of these folders are the user's commands.
set(TARNFETCH_COMMAND_DIRS ${CMAKE_SOURCE_DIR}/src/app ${CMAKE_SOURCE_DIR}/src/tools)

# Every target defined in dir and the folders below it.
function(tarnfetch_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tarnfetch_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tarnfetch_path_under path folders out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(folder ${folders})
    string(FIND "${path}/" "${folder}/" at)
    if(at EQUAL 0)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# The private libraries from wherever a program lands.
file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${TARNFETCH_PRIVATE_LIBDIR})
file(RELATIVE_PATH exec_to_lib /${TARNFETCH_PRIVATE_EXECDIR} /${TARNFETCH_PRIVATE_LIBDIR})

tarnfetch_targets_below(${CMAKE_SOURCE_DIR} all_targets)
foreach(target ${all_targets})
  get_target_property(type ${target} TYPE)
  get_target_property(source_dir ${target} SOURCE_DIR)
  tarnfetch_path_under(${source_dir} ${CMAKE_SOURCE_DIR}/src is_source)
  if(NOT is_source)
    continue()
  endif()
  if(type STREQUAL "EXECUTABLE")
    tarnfetch_path_under(${source_dir} "${TARNFETCH_COMMAND_DIRS}" is_command)
    if(is_command)
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
      install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    else()
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${exec_to_lib}")
      install(TARGETS ${target} RUNTIME DESTINATION ${TARNFETCH_PRIVATE_EXECDIR})
    endif()
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION ${TARNFETCH_PRIVATE_LIBDIR}
                              RUNTIME DESTINATION ${TARNFETCH_PRIVATE_LIBDIR})
  endif()
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/dist/tarnfetch.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/dist/tarnfetch.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${TARNFETCH_DOCDIR})
# the sandbox's demo account and a static data sample, for a first try
install(DIRECTORY ${CMAKE_SOURCE_DIR}/tests/fixtures/sandbox/ DESTINATION ${TARNFETCH_SHAREDIR}/sandbox)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/tests/fixtures/sde/ DESTINATION ${TARNFETCH_SHAREDIR}/sde-sample)

# The units name the program by its full path, which is known only when they
# are installed (cmake --install --prefix, or the package's /usr). systemd reads
# user units below /usr and /usr/local from lib/systemd/user, below a home
# prefix such as ~/.local only from share/systemd/user.
set(units_out ${CMAKE_BINARY_DIR}/dist/systemd)
install(CODE "
  set(BIN_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${TARNFETCH_DOCDIR}\")
  foreach(unit tarnfetch.service tarnfetch-once.service tarnfetch-once.timer)
    configure_file(\"${CMAKE_SOURCE_DIR}/dist/systemd/\${unit}.in\" \"${units_out}/\${unit}\" @ONLY)
  endforeach()
  if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"/usr\" OR \"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"/usr/local\")
    set(UNIT_DIR \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\")
  else()
    set(UNIT_DIR \"\${CMAKE_INSTALL_PREFIX}/share/systemd/user\")
  endif()
  file(INSTALL DESTINATION \"\${UNIT_DIR}\" TYPE FILE FILES
       \"${units_out}/tarnfetch.service\" \"${units_out}/tarnfetch-once.service\"
       \"${units_out}/tarnfetch-once.timer\")
")

# The Debian package (scripts/package): its dependencies come from the shared
# libraries that the programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnfetch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnfetch developers")
set(CPACK_PACKAGE_CONTACT "Tarnfetch developers <tarnfetch-developers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tray program that downloads EVE Online wallet, market and asset data")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarnfetch sits in the system tray (or runs as a service) and, on a timer,\n\
downloads wallet balances, transactions, journal, market orders and assets\n\
of EVE Online characters from the game's XML API through a database-backed\n\
document cache, imports them into the Tarnlog SQLite database without\n\
duplicates and values the owned items from two price services. Includes\n\
tarnlog-db, the database tool, and eveapi-sandbox, a local API stand-in.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# the companion libraries that the probes link come with the package itself
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${TARNFETCH_PRIVATE_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlite3")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
