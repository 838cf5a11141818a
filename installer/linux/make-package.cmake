# Puts the Linux package together: NAME/ holding the service, its guardian, the browser policies tool, the device
# host (DEVICEHOST), the desktop
# companion (DESKTOP, when the build has one), install.sh,
# uninstall.sh and the service-control.sh and installation.sh they share, README.txt and the
# virtual devices in virtual-devices/, packed as OUT (.tar.gz).
file(REMOVE_RECURSE "${STAGING}")
set(top "${STAGING}/${NAME}")
file(MAKE_DIRECTORY "${top}/virtual-devices")
file(COPY "${SERVICE}" "${GUARDIAN}" "${POLICIES}" "${DEVICEHOST}" ${DESKTOP} DESTINATION "${top}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY "${SCRIPTS}/install.sh" "${SCRIPTS}/uninstall.sh" "${SCRIPTS}/service-control.sh" "${SCRIPTS}/installation.sh"
     DESTINATION "${top}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY "${README}" DESTINATION "${top}")
file(COPY ${DEVICES} DESTINATION "${top}/virtual-devices")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${OUT}" "${NAME}"
                WORKING_DIRECTORY "${STAGING}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "packing ${OUT} failed")
endif()
file(REMOVE_RECURSE "${STAGING}")
