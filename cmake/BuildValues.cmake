# The values built into the launcher. A release build passes its own; the defaults point at the local
# development channel on 127.0.0.1 with a key pair and a CA generated into the build tree (never committed).

set(ORV_DEV_DIR "${CMAKE_BINARY_DIR}/dev" CACHE INTERNAL "generated development keys and certificates")
# Below Linux's range of automatically assigned ports (32768-60999 by default): an outgoing connection
# of any program can take a port of that range for as long as it lasts, and the channel could not bind.
set(ORV_DEV_PORT_A 27561 CACHE STRING "port of the first development mirror")
set(ORV_DEV_PORT_B 27562 CACHE STRING "port of the second development mirror and the website")

set(ORV_MIRRORS "https://127.0.0.1:${ORV_DEV_PORT_A}/;https://127.0.0.1:${ORV_DEV_PORT_B}/file/orvandel-launcher/"
    CACHE STRING "the two mirror base URLs, content-delivery first")
set(ORV_SITE "https://127.0.0.1:${ORV_DEV_PORT_B}" CACHE STRING "the website base URL, no trailing slash")
set(ORV_CHANNEL_PUBKEY "${ORV_DEV_DIR}/channel-public.pem" CACHE FILEPATH "PEM file of the channel verification key")
set(ORV_CA_FILE "${ORV_DEV_DIR}/ca.pem" CACHE FILEPATH "extra trusted CA for development; empty for a release")

execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" rev-parse --short=10 HEAD
                OUTPUT_VARIABLE orv_git_rev OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE orv_git_rc)
if(NOT orv_git_rc EQUAL 0 OR orv_git_rev STREQUAL "")
  set(orv_git_rev "unknown")
endif()
set(ORV_VERSION_STAMP "1.0.7+${orv_git_rev}" CACHE STRING "the product version text stamped into the core library")

# Development key pair and certificates: made once per build tree.
function(orv_openssl)
  execute_process(COMMAND openssl ${ARGN} WORKING_DIRECTORY "${ORV_DEV_DIR}"
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed: ${err}")
  endif()
endfunction()

if(NOT EXISTS "${ORV_DEV_DIR}/server.pem")
  file(MAKE_DIRECTORY "${ORV_DEV_DIR}")
  orv_openssl(ecparam -name prime256v1 -genkey -noout -out channel-private.pem)
  orv_openssl(ec -in channel-private.pem -pubout -out channel-public.pem)
  orv_openssl(req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650
              -subj "/CN=Orvandel Development CA" -keyout ca-key.pem -out ca.pem
              -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")
  orv_openssl(req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1"
              -keyout server-key.pem -out server.csr)
  file(WRITE "${ORV_DEV_DIR}/server.ext"
       "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
  orv_openssl(x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 3650
              -extfile server.ext -out server.pem)
endif()

# The verification key is built in as PEM text with CRLF line ends and no break after the footer.
file(READ "${ORV_CHANNEL_PUBKEY}" orv_pubkey)
string(STRIP "${orv_pubkey}" orv_pubkey)
string(REPLACE "\r\n" "\n" orv_pubkey "${orv_pubkey}")
string(REPLACE "\n" "\r\n" orv_pubkey "${orv_pubkey}")

set(ORV_BUILD_MIRRORS_INIT "")
foreach(m IN LISTS ORV_MIRRORS)
  string(APPEND ORV_BUILD_MIRRORS_INIT "\"${m}\", ")
endforeach()
string(REPLACE "\r\n" "\\r\\n" ORV_BUILD_PUBKEY_LITERAL "${orv_pubkey}")

set(ORV_BUILD_VALUES_SOURCE "${CMAKE_BINARY_DIR}/generated/BuildValues.cpp")
configure_file("${PROJECT_SOURCE_DIR}/cmake/BuildValues.cpp.in" "${ORV_BUILD_VALUES_SOURCE}" @ONLY)
