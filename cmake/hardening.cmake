# The flags that Debian's build tools give a package built with hardening=+all
# (`DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags`): the programs parse what
# comes from outside (OAuth redirects, HTTP answers, update manifests, Bluetooth LE
# device data). PIE is GCC's default on Debian already. The sanitizer and fuzz builds
# keep their own flags.
include(CheckCXXCompilerFlag)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# Fortified calls need the optimiser's object sizes: without optimisation glibc only warns.
add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
# Control-flow protection where the compiler has it for the target (x86's CET).
check_cxx_compiler_flag(-fcf-protection ZELV_HAVE_CF_PROTECTION)
if(ZELV_HAVE_CF_PROTECTION)
  add_compile_options(-fcf-protection)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
