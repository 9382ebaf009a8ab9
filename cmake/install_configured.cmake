# Runs at install time (from `cmake --install` or a package build): fills the directories of
# this very install into the nightly examples, the manual pages and the package documents, and
# installs them, the manual pages and the changelog compressed. The examples have @KX_...@
# placeholders; the manual pages read as they stand, with the places of a /usr install in the
# strings they define at their top (".ds kxbindir /usr/bin"), which get this install's places.
# The prefix is known only now: `cmake --install --prefix` and the package both choose their own.
# Expects KX_SOURCE_DIR, KX_STAGE_DIR, KX_BINDIR, KX_DATADIR, KX_MANDIR, KX_DOCDIR (as
# GNUInstallDirs gives them, relative to the prefix or absolute) and KX_PACKAGE_MAINTAINER.

foreach(dir BINDIR DATADIR MANDIR DOCDIR)
  if(IS_ABSOLUTE "${KX_${dir}}")
    set(KX_FULL_${dir} "${KX_${dir}}")
  else()
    set(KX_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${KX_${dir}}")
  endif()
endforeach()
# The names the files use.
set(KX_BINDIR "${KX_FULL_BINDIR}")
set(KX_PKGDATADIR "${KX_FULL_DATADIR}/kxkorvex")
set(KX_EXAMPLESDIR "${KX_FULL_DOCDIR}/examples")

find_program(KX_GZIP gzip REQUIRED)

# A staging folder of this install's own, gone when it is done: an install as root (sudo)
# leaves nothing in the build folder that a later install as its owner could not replace.
string(RANDOM LENGTH 10 kx_stage_suffix)
set(KX_STAGE_DIR "${KX_STAGE_DIR}-${kx_stage_suffix}")

# Installs `source`, filled in, into `destination`; compressed as gzip -9n does when asked. A
# MANUAL page gets this install's places in its place strings.
function(kx_install_configured source destination)
  cmake_parse_arguments(PARSE_ARGV 2 arg "COMPRESSED;MANUAL" "" "")
  get_filename_component(name "${source}" NAME)
  set(staged "${KX_STAGE_DIR}/${name}")
  if(arg_MANUAL)
    file(READ "${KX_SOURCE_DIR}/${source}" text)
    foreach(place "kxbindir;${KX_BINDIR}" "kxdatadir;${KX_PKGDATADIR}"
                  "kxexamples;${KX_EXAMPLESDIR}")
      list(GET place 0 string_name)
      list(GET place 1 value)
      string(REGEX REPLACE "\n\\.ds ${string_name} [^\n]*" "\n.ds ${string_name} ${value}" text
                           "${text}")
    endforeach()
    file(WRITE "${staged}" "${text}")
  else()
    configure_file("${KX_SOURCE_DIR}/${source}" "${staged}" @ONLY)
  endif()
  if(arg_COMPRESSED)
    execute_process(COMMAND "${KX_GZIP}" -9nf "${staged}" COMMAND_ERROR_IS_FATAL ANY)
    set(staged "${staged}.gz")
  endif()
  file(INSTALL "${staged}" DESTINATION "${destination}" PERMISSIONS OWNER_READ OWNER_WRITE
       GROUP_READ WORLD_READ)
endfunction()

foreach(example dist/kxkorvex.cron dist/kxkorvex.service dist/kxkorvex.timer)
  kx_install_configured(${example} "${KX_EXAMPLESDIR}")
endforeach()
foreach(page man/kxkorvex.1 man/kxedit.1 man/kxcheck.1)
  kx_install_configured(${page} "${KX_FULL_MANDIR}/man1" COMPRESSED MANUAL)
endforeach()
kx_install_configured(man/kxgame.cfg.5 "${KX_FULL_MANDIR}/man5" COMPRESSED MANUAL)
kx_install_configured(dist/copyright "${KX_FULL_DOCDIR}")
file(INSTALL "${KX_SOURCE_DIR}/README.md" DESTINATION "${KX_FULL_DOCDIR}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
kx_install_configured(dist/changelog "${KX_FULL_DOCDIR}" COMPRESSED)
file(REMOVE_RECURSE "${KX_STAGE_DIR}")
