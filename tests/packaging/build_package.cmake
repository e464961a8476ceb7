# Builds the Debian package from the build's programs with cpack and unpacks it with dpkg-deb.
# Run as: cmake -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DOUT=<folder> -P build_package.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} --config ${CONFIG} -B ${OUT} COMMAND_ERROR_IS_FATAL ANY)
file(GLOB packages ${OUT}/orvane_*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages in ${OUT}, not one: ${packages}")
endif()
execute_process(COMMAND dpkg-deb -x ${packages} ${OUT}/root COMMAND_ERROR_IS_FATAL ANY)
