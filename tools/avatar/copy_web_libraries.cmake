# Copies the viewer page's libraries from web/node_modules (installed by scripts/setup with
# `npm ci`) into the served web folder: only the files the page imports.
# Run as: cmake -DSOURCE=<web folder> -DDEST=<served web folder> -DSTAMP=<file> -P
# copy_web_libraries.cmake; STAMP is touched once all files are copied, so missing ones are
# looked for again at the next build.
set(files
  three/build/three.module.js
  three/build/three.core.js
  three/examples/jsm/controls/OrbitControls.js
  three/examples/jsm/loaders/GLTFLoader.js
  three/examples/jsm/utils/BufferGeometryUtils.js
  @pixiv/three-vrm/lib/three-vrm.module.js
  @pixiv/three-vrm-animation/lib/three-vrm-animation.module.js)
foreach(file IN LISTS files)
  if(NOT EXISTS ${SOURCE}/node_modules/${file})
    message(WARNING "viewer page: ${SOURCE}/node_modules/${file} is missing; run scripts/setup "
                    "(npm ci in web/) so that orvane-avatar --view can show the avatar")
    return()
  endif()
endforeach()
foreach(file IN LISTS files)
  get_filename_component(folder ${DEST}/node_modules/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${SOURCE}/node_modules/${file} ${DEST}/node_modules/${file} ONLY_IF_DIFFERENT)
endforeach()
file(TOUCH ${STAMP})
