# Every library the build links, found once. scripts/install-deps installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CURL REQUIRED)

pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
# The display connections under GDK: XSetIOErrorExitHandler came with libX11 1.7.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11>=1.7)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(SERIALPORT REQUIRED IMPORTED_TARGET libserialport)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
# Debian's build of cpp-httplib, with OpenSSL: the stand-in API service and the tests' HTTPS peers.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(SDBUS REQUIRED IMPORTED_TARGET sdbus-c++)

# Debian's CUPS ships no cups.pc.
find_program(CUPS_CONFIG cups-config REQUIRED)
execute_process(COMMAND ${CUPS_CONFIG} --cflags OUTPUT_VARIABLE CUPS_CFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CUPS_CONFIG} --libs OUTPUT_VARIABLE CUPS_LIBS OUTPUT_STRIP_TRAILING_WHITESPACE)
add_library(zelv_cups INTERFACE)
separate_arguments(CUPS_LIBS_LIST UNIX_COMMAND "${CUPS_LIBS}")
target_link_libraries(zelv_cups INTERFACE ${CUPS_LIBS_LIST})
if(CUPS_CFLAGS)
  separate_arguments(CUPS_CFLAGS_LIST UNIX_COMMAND "${CUPS_CFLAGS}")
  target_compile_options(zelv_cups INTERFACE ${CUPS_CFLAGS_LIST})
endif()

# Standalone Asio, header only.
add_library(zelv_asio INTERFACE)
target_compile_definitions(zelv_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(zelv_asio INTERFACE Threads::Threads)

if(ZELV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(ZELV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
