# Assembles "Quenzar Velk.app" from the built program, unsealed, at BUNDLE:
#   cmake -DBUNDLE=<folder> -P <build>/installer/bundle_recipe.cmake
# The recipe (written by installer/CMakeLists.txt) sets INFO, ARCH, PROGRAM
# (the program linked for the bundle) and LIBRARIES (ours that it loads),
# then includes this file. Nothing else of the build folder goes in.
foreach(name BUNDLE INFO ARCH PROGRAM LIBRARIES)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "make_bundle.cmake needs ${name}")
  endif()
endforeach()
set(code "${BUNDLE}/Contents/Linux/${ARCH}")
file(REMOVE_RECURSE "${BUNDLE}")
file(MAKE_DIRECTORY "${code}/lib")
file(COPY_FILE "${INFO}" "${BUNDLE}/Contents/Info.json")
# file(COPY) keeps each file's name and modes.
file(COPY "${PROGRAM}" DESTINATION "${code}")
file(COPY ${LIBRARIES} DESTINATION "${code}/lib")
