# Fails unless the shared library LIBRARY exports CModemLink and nothing else:
# whatever else it exported would become part of the interface that programs
# built against it may come to depend on. The listener interface that
# programs outside this project receive notifications through must be
# exported as listed here (and IModemLinkNotify itself, defined entirely in
# its header, must not be).
set(listener_api
  "CModemLink::CModemLink(IModemLinkNotify*)"
  "CModemLink::DispatchNotifications(unsigned int)")
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(foreign "")
set(classSymbols 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES " (CModemLink::|(typeinfo|typeinfo name|vtable) for CModemLink$)")
    math(EXPR classSymbols "${classSymbols} + 1")
  else()
    string(APPEND foreign "\n  ${line}")
  endif()
endforeach()
if(classSymbols EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} exports nothing of CModemLink")
endif()
foreach(symbol IN LISTS listener_api)
  string(FIND "${symbols}" " ${symbol}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} does not export ${symbol}")
  endif()
endforeach()
if(NOT foreign STREQUAL "")
  message(FATAL_ERROR "${LIBRARY} exports more than CModemLink:${foreign}")
endif()
