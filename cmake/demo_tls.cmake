# SPDX-License-Identifier: GPL-3.0-or-later
# The demo panel's TLS files for development, made once per build folder with openssl and never
# committed: a private certificate authority (its key is thrown away once it has signed) and a
# server certificate for 127.0.0.1 and localhost signed by it. `make run` and the tests start the
# demo panel with the server certificate; a build with RAVIK_EXTRA_CA_FILE pointing at ca.crt
# trusts it.
set(RAVIK_DEMO_TLS_DIR ${CMAKE_BINARY_DIR}/demo-panel)
if(NOT EXISTS ${RAVIK_DEMO_TLS_DIR}/ca.crt OR NOT EXISTS ${RAVIK_DEMO_TLS_DIR}/server.crt
   OR NOT EXISTS ${RAVIK_DEMO_TLS_DIR}/server.key)
  find_program(RAVIK_OPENSSL openssl REQUIRED)
  set(work ${RAVIK_DEMO_TLS_DIR}/making)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  file(WRITE ${work}/server.ext "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
    "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
  function(ravik_demo_openssl)
    execute_process(COMMAND ${RAVIK_OPENSSL} ${ARGN} WORKING_DIRECTORY ${work}
      RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE details)
    if(failed)
      message(FATAL_ERROR "Making the demo panel's certificate failed: ${details}")
    endif()
  endfunction()
  ravik_demo_openssl(req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=raVIK demo authority"
    -keyout ca.key -out ca.crt -addext "basicConstraints=critical,CA:TRUE"
    -addext "keyUsage=critical,keyCertSign,cRLSign")
  ravik_demo_openssl(req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr)
  ravik_demo_openssl(x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 825
    -out server.crt -extfile server.ext)
  file(COPY ${work}/ca.crt ${work}/server.crt ${work}/server.key DESTINATION ${RAVIK_DEMO_TLS_DIR})
  file(REMOVE_RECURSE ${work})
endif()
