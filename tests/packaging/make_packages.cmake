# Makes the Debian package and the update archive of a build with CPack, into a folder
# emptied first, so that the checks find this build's packages alone.
# cmake -DBUILD_DIR=… -DPACKAGES_DIR=… -P make_packages.cmake
file(REMOVE_RECURSE ${PACKAGES_DIR})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -B ${PACKAGES_DIR}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack ended with ${status}")
endif()
