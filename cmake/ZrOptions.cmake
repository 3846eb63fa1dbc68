# Build options shared by every target.
set(ZR_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address,undefined' or 'thread'")
option(ZR_WERROR "Treat compiler warnings as errors" OFF)
option(ZR_BUILD_BENCHMARKS "Build the Google Benchmark programs under bench/" OFF)
option(ZR_BUILD_FUZZERS "Build the libFuzzer targets under fuzz/ (clang only)" OFF)
set(ZR_USB_VENDOR_ID "0403" CACHE STRING "USB vendor id of the phone's serial adapter (four hex digits)")
# FTDI's own id of the single-port FT232R chip, which the adapter's driver
# keeps; adapters with other ids are named at run time (ZR_USB_PRODUCT_IDS).
set(ZR_USB_PRODUCT_IDS "6001" CACHE STRING "USB product ids of the phone's serial adapter (four hex digits each, comma-separated)")

add_compile_options(-Wall -Wextra -Wpedantic -Wnon-virtual-dtor)
if(ZR_WERROR)
  add_compile_options(-Werror)
endif()

if(ZR_SANITIZE)
  add_compile_options(-fsanitize=${ZR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZR_SANITIZE})
endif()

if(ZR_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The desktop programs' folder: the editor finds the upgrader beside itself
# (its UpgradeToolDir setting), so both are built here.
set(ZR_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
