# Builds the MSI of one Windows architecture with Debian's wixl (package msitools) and signs it
# when given a certificate. Run by the `msi` target through the generated msi.cmake, which sets
# the build's values; a caller may set any of them first:
#   cmake -DVERSION=2.0.0 -DDEVICE_LIBRARIES=folder -DOUT=file.msi -P <build>/installer/msi.cmake
# Values: VERSION, ARCH (x86 or x64), SERVICE_EXE, GUARDIAN_EXE, POLICIES_EXE, HOST_EXE, OTHER_HOST_EXE (named
# VantrelDeviceHost32.exe or VantrelDeviceHost64.exe), ACTIONS_DLL, ICON_FILE (absolute),
# DEVICE_LIBRARIES (a folder whose files are installed beside the service; empty: none), OUT, WIXL,
# and for signing PKCS12 [PASSWORD_FILE] [TIMESTAMP_URL] as sign-file.cmake takes them.
# wixl finds files only relative to the folder it runs in: everything the MSI holds is copied into
# one, under the names the MSI gives them.
set(work "${OUT}.files")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/devices")
file(COPY_FILE "${SERVICE_EXE}" "${work}/Vantrel.exe")
file(COPY_FILE "${GUARDIAN_EXE}" "${work}/VantrelGuardian.exe")
file(COPY_FILE "${POLICIES_EXE}" "${work}/VantrelBrowserPolicies.exe")
# The device hosts: this architecture's and the other's, under the name the service looks for.
file(COPY_FILE "${HOST_EXE}" "${work}/VantrelDeviceHost.exe")
get_filename_component(other_host_name "${OTHER_HOST_EXE}" NAME)
file(COPY_FILE "${OTHER_HOST_EXE}" "${work}/${other_host_name}")
file(COPY_FILE "${ACTIONS_DLL}" "${work}/VantrelMsiActions.dll")
file(COPY_FILE "${ICON_FILE}" "${work}/vantrel.ico")

# The device libraries: one component holding every file directly in the folder.
set(devices "<Include>\n")
set(names "")
if(NOT DEVICE_LIBRARIES STREQUAL "")
  if(NOT IS_DIRECTORY "${DEVICE_LIBRARIES}")
    message(FATAL_ERROR "the device library folder ${DEVICE_LIBRARIES} does not exist")
  endif()
  file(GLOB entries LIST_DIRECTORIES false "${DEVICE_LIBRARIES}/*")
  list(SORT entries)
endif()
if(entries)
  string(APPEND devices "  <Component Id=\"DeviceLibraries\" Guid=\"C6E0A5D9-1F47-4E3B-8B21-74D5F9A3C0E6\" Win64=\"\$(var.Win64)\">\n")
  set(index 0)
  foreach(path ${entries})
    get_filename_component(name "${path}" NAME)
    math(EXPR index "${index} + 1")
    file(COPY_FILE "${path}" "${work}/devices/${name}")
    string(APPEND devices "    <File Id=\"DeviceLibrary${index}\" Name=\"${name}\" Source=\"devices/${name}\"/>\n")
    list(APPEND names "${name}")
  endforeach()
  string(APPEND devices "    <RegistryValue Root=\"HKCU\" Key=\"Software\\ZEKT\\Vantrel\" Name=\"DeviceLibraries\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>\n  </Component>\n")
  list(JOIN names ", " names)
  set(has_devices 1)
  set(devices_text "Device libraries installed beside Vantrel.exe: ${names}.")
else()
  set(has_devices 0)
  set(devices_text "This MSI holds no device libraries. Put the device makers' libraries (the pad library PiboSignF.dll, the web view library node.dll and the card reader library termb.dll, with the files that come with them) into the installation folder beside Vantrel.exe, then choose Exit from the service's tray icon and start it again from the Start menu.")
endif()
string(APPEND devices "</Include>\n")
file(WRITE "${work}/devices.wxi" "${devices}")

if(ARCH STREQUAL "x64")
  set(win64 yes)
else()
  set(win64 no)
endif()
# Made in the work folder and signed there: OUT appears only whole and, when asked, signed.
set(made "${work}/package.msi")
execute_process(
  COMMAND "${WIXL}" -a ${ARCH} -o "${made}"
          -D "Version=${VERSION}" -D "Arch=${ARCH}" -D "Win64=${win64}" -D "DeviceInclude=${work}/devices.wxi"
          -D "HasDevices=${has_devices}" -D "DeviceLibrariesText=${devices_text}" -D "OtherHost=${other_host_name}"
          "${CMAKE_CURRENT_LIST_DIR}/vantrel.wxs"
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE "${OUT}")
if(failed)
  message(FATAL_ERROR "wixl could not build ${OUT}:\n${output}")
endif()
if(PKCS12)
  set(FILE "${made}")
  include("${CMAKE_CURRENT_LIST_DIR}/sign-file.cmake")
endif()
file(RENAME "${made}" "${OUT}")
file(REMOVE_RECURSE "${work}")
