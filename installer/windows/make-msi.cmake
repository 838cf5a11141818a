# Builds the MSI of one Windows architecture with Debian's wixl (package msitools) and signs it
# when given a certificate. Run by the `msi` target through the generated msi.cmake, which sets
# the build's values; a caller may set any of them first:
#   cmake -DVERSION=2.0.0 -DDEVICE_LIBRARIES=folder -DOUT=file.msi -P <build>/installer/msi.cmake
# Values: VERSION, ARCH (x86 or x64), SCOPE (user: the per-user MSI; machine: the per-machine one,
# ALLUSERS=1), SERVICE_EXE, GUARDIAN_EXE, POLICIES_EXE, HOST_EXE, OTHER_HOST_EXE (named
# VantrelDeviceHost32.exe or VantrelDeviceHost64.exe), ACTIONS_DLL, ICON_FILE (absolute),
# DEVICE_LIBRARIES (a folder whose files are installed beside the service; empty: none), OUT, WIXL,
# MSIBUILD (beside wixl when not given),
# and for signing PKCS12 [PASSWORD_FILE] [TIMESTAMP_URL] as sign-file.cmake takes them.
# wixl finds files only relative to the folder it runs in: everything the MSI holds is copied into
# one, under the names the MSI gives them.
if(NOT DEFINED SCOPE OR SCOPE STREQUAL "")
  set(SCOPE user)
endif()
if(NOT SCOPE MATCHES "^(user|machine)$")
  message(FATAL_ERROR "SCOPE is user or machine, not ${SCOPE}")
endif()
if(NOT MSIBUILD)
  get_filename_component(tools "${WIXL}" DIRECTORY)
  find_program(MSIBUILD msibuild HINTS "${tools}")
endif()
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
  string(APPEND devices "  <Component Id=\"DeviceLibraries\" Guid=\"\$(var.GuidDeviceLibraries)\" Win64=\"\$(var.Win64)\">\n")
  set(index 0)
  foreach(path ${entries})
    get_filename_component(name "${path}" NAME)
    math(EXPR index "${index} + 1")
    file(COPY_FILE "${path}" "${work}/devices/${name}")
    string(APPEND devices "    <File Id=\"DeviceLibrary${index}\" Name=\"${name}\" Source=\"devices/${name}\"/>\n")
    list(APPEND names "${name}")
  endforeach()
  string(APPEND devices "    <RegistryValue Root=\"\$(var.RegRoot)\" Key=\"Software\\ZEKT\\Vantrel\" Name=\"DeviceLibraries\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>\n  </Component>\n")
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
  set(program_files ProgramFiles64Folder)
else()
  set(win64 no)
  set(program_files ProgramFilesFolder)
endif()
# The two MSIs are two products: each upgrades only its own kind.
if(SCOPE STREQUAL "machine")
  set(upgrade_code "{2C7D9E14-6A3B-4F58-9D01-B84E5C2A7F36}")
  set(scope_values -D "RegRoot=HKLM" -D "DeferredImpersonate=no")
else()
  set(upgrade_code "{6B0F3C52-8E1D-4C67-9A53-2D4E7F10B8A4}")
  set(scope_values -D "RegRoot=HKCU" -D "DeferredImpersonate=yes")
endif()
# A component's GUID stands for its files and keys in one place and of one bitness: each
# architecture and each scope has its own, derived from their names so that every build of them
# gives the same.
set(guids "")
foreach(component Service BrowserPolicies StartMenuEntry DeviceLibraries ProgramsFolder EventSource)
  string(UUID guid NAMESPACE "8E2B6D4A-3C71-4F09-A5D8-17E6B0C94F23" NAME "${ARCH}/${SCOPE}/${component}"
         TYPE SHA1 UPPER)
  list(APPEND guids -D "Guid${component}=${guid}")
endforeach()
# Made in the work folder and signed there: OUT appears only whole and, when asked, signed.
set(made "${work}/package.msi")
execute_process(
  COMMAND "${WIXL}" -a ${ARCH} -o "${made}"
          -D "Version=${VERSION}" -D "Arch=${ARCH}" -D "Win64=${win64}" -D "Scope=${SCOPE}"
          -D "ProgramFilesDir=${program_files}" -D "UpgradeCode=${upgrade_code}" ${scope_values} ${guids}
          -D "FilesInclude=${CMAKE_CURRENT_LIST_DIR}/vantrel-files.wxi" -D "DeviceInclude=${work}/devices.wxi"
          -D "HasDevices=${has_devices}" -D "DeviceLibrariesText=${devices_text}" -D "OtherHost=${other_host_name}"
          "${CMAKE_CURRENT_LIST_DIR}/vantrel.wxs"
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE "${OUT}")
if(failed)
  message(FATAL_ERROR "wixl could not build ${OUT}:\n${output}")
endif()
# wixl leaves out IncludeMaximum: the Upgrade table is written whole, with this version itself among
# those replaced (1 migrate features + 256 from the minimum + 512 up to the maximum, both inclusive),
# so that a rebuild of the same version upgrades in place; a newer one is only detected (2), for
# the launch condition that refuses a downgrade.
file(WRITE "${work}/Upgrade.idt"
  "UpgradeCode\tVersionMin\tVersionMax\tLanguage\tAttributes\tRemove\tActionProperty\n"
  "s38\tS20\tS20\tS255\ti4\tS255\ts72\n"
  "Upgrade\tUpgradeCode\tVersionMin\tVersionMax\tLanguage\tAttributes\n"
  "${upgrade_code}\t0.0.0\t${VERSION}\t\t769\t\tWIX_UPGRADE_DETECTED\n"
  "${upgrade_code}\t${VERSION}\t\t\t2\t\tWIX_DOWNGRADE_DETECTED\n")
execute_process(COMMAND "${MSIBUILD}" "${made}" -i "${work}/Upgrade.idt"
  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
  file(REMOVE "${made}")
  message(FATAL_ERROR "msibuild could not write the Upgrade table of ${OUT}:\n${output}")
endif()
if(PKCS12)
  set(FILE "${made}")
  include("${CMAKE_CURRENT_LIST_DIR}/sign-file.cmake")
endif()
file(RENAME "${made}" "${OUT}")
file(REMOVE_RECURSE "${work}")
