# Signs one Windows program in place with the code-signing certificate (Authenticode, through
# Debian's osslsigncode). Run as
#   cmake -DFILE=program.exe -DPKCS12=cert.p12 [-DPASSWORD_FILE=file] [-DTIMESTAMP_URL=url] -P sign-file.cmake
# The certificate's password comes from PASSWORD_FILE (its first line) or from the environment
# variable VANTREL_SIGN_PASSWORD, so that it appears in no command line and no build file.
# makensis runs this on the setup and on the uninstaller it writes; the setup target on Vantrel.exe
# and VantrelBrowserPolicies.exe.
find_program(OSSLSIGNCODE osslsigncode)
if(NOT OSSLSIGNCODE)
  message(FATAL_ERROR "osslsigncode (Debian package osslsigncode) is needed to sign ${FILE}")
endif()
set(password_args)
if(PASSWORD_FILE)
  set(password_args -readpass "${PASSWORD_FILE}")
elseif(DEFINED ENV{VANTREL_SIGN_PASSWORD})
  set(password_args -pass "$ENV{VANTREL_SIGN_PASSWORD}")
endif()
set(timestamp_args)
if(TIMESTAMP_URL)
  set(timestamp_args -ts "${TIMESTAMP_URL}")
endif()
set(signed "${FILE}.signed")
file(REMOVE "${signed}")
execute_process(
  COMMAND "${OSSLSIGNCODE}" sign -pkcs12 "${PKCS12}" ${password_args} -h sha256
          -n "ZEKT Multi-function Service" ${timestamp_args} -in "${FILE}" -out "${signed}"
  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
  file(REMOVE "${signed}")
  message(FATAL_ERROR "signing ${FILE} failed:\n${output}")
endif()
file(RENAME "${signed}" "${FILE}")
