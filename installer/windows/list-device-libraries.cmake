# Run by makensis while it builds the setup: lists the files directly inside FOLDER (the device
# makers' libraries and what comes with them) into OUT as NSIS macros that install and remove them,
# and their names for the setup's last page. An empty FOLDER lists nothing.
set(install_lines "")
set(remove_lines "")
set(names "")
if(NOT FOLDER STREQUAL "")
  if(NOT IS_DIRECTORY "${FOLDER}")
    message(FATAL_ERROR "the device library folder ${FOLDER} does not exist")
  endif()
  file(GLOB entries LIST_DIRECTORIES false "${FOLDER}/*")
  list(SORT entries)
  foreach(path ${entries})
    get_filename_component(name "${path}" NAME)
    string(APPEND install_lines "  File \"${path}\"\n")
    string(APPEND remove_lines "  Delete \"$INSTDIR\\${name}\"\n")
    list(APPEND names "${name}")
  endforeach()
endif()
list(JOIN names ", " names)
file(WRITE "${OUT}" "!define DEVICE_LIBRARY_NAMES \"${names}\"
!macro InstallDeviceLibraries
${install_lines}!macroend
!macro RemoveDeviceLibraries
${remove_lines}!macroend
")
