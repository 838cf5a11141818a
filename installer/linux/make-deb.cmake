# Puts the Debian package together for an installation on every user's behalf: /opt/vantrel holding
# the service, its guardian, the browser policies tool, the device host, the desktop companion (DESKTOP, when the
# build has one) and the virtual devices in virtual-devices/; /etc/xdg/autostart/vantrel.desktop,
# which starts the guardian in every desktop session; /etc/vantrel/Vantrel.ini, the administrators'
# settings, a conffile. Built with dpkg-deb alone (owner root, no other tool) as OUT.
file(REMOVE_RECURSE "${STAGING}")
set(opt "${STAGING}/opt/vantrel")
set(exec_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(MAKE_DIRECTORY "${opt}/virtual-devices" "${STAGING}/etc/xdg/autostart" "${STAGING}/etc/vantrel"
     "${STAGING}/DEBIAN")
file(COPY "${SERVICE}" "${GUARDIAN}" "${POLICIES}" "${DEVICEHOST}" ${DESKTOP} DESTINATION "${opt}"
     FILE_PERMISSIONS ${exec_permissions})
file(COPY ${DEVICES} DESTINATION "${opt}/virtual-devices" FILE_PERMISSIONS ${file_permissions})
file(COPY "${DEB}/vantrel.desktop" DESTINATION "${STAGING}/etc/xdg/autostart" FILE_PERMISSIONS ${file_permissions})
file(COPY "${DEB}/Vantrel.ini" DESTINATION "${STAGING}/etc/vantrel" FILE_PERMISSIONS ${file_permissions})
file(COPY "${DEB}/prerm" "${DEB}/postinst" "${DEB}/postrm" DESTINATION "${STAGING}/DEBIAN"
     FILE_PERMISSIONS ${exec_permissions})
file(WRITE "${STAGING}/DEBIAN/conffiles" "/etc/vantrel/Vantrel.ini\n")

# Installed-Size in KiB, and the checksums dpkg --verify reads.
file(GLOB_RECURSE payload LIST_DIRECTORIES false RELATIVE "${STAGING}" "${STAGING}/opt/*" "${STAGING}/etc/*")
list(SORT payload)
set(bytes 0)
set(sums "")
foreach(path IN LISTS payload)
  file(SIZE "${STAGING}/${path}" size)
  math(EXPR bytes "${bytes} + ${size}")
  file(MD5 "${STAGING}/${path}" md5)
  if(NOT path MATCHES "^etc/vantrel/")  # a conffile's sum is kept by dpkg itself
    string(APPEND sums "${md5}  ${path}\n")
  endif()
endforeach()
math(EXPR INSTALLED_SIZE "(${bytes} + 1023) / 1024")
file(WRITE "${STAGING}/DEBIAN/md5sums" "${sums}")
configure_file("${DEB}/control.in" "${STAGING}/DEBIAN/control" @ONLY)

# Folders as dpkg expects them (0755), whatever the build's umask.
execute_process(COMMAND chmod -R u+rwX,go+rX,go-w "${STAGING}" RESULT_VARIABLE failed)
if(NOT failed)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${STAGING}" "${OUT}" RESULT_VARIABLE failed)
endif()
if(failed)
  message(FATAL_ERROR "building ${OUT} failed")
endif()
file(REMOVE_RECURSE "${STAGING}")
