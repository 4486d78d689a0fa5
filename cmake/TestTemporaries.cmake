# The tests' temporary folder (FOLDER): MODE=clear empties it before the tests run; MODE=check, after them,
# fails naming what they left there, and removes it so the next run starts clean.
file(GLOB left LIST_DIRECTORIES true RELATIVE ${FOLDER} ${FOLDER}/*)
foreach(name IN LISTS left)
    file(REMOVE_RECURSE ${FOLDER}/${name})
endforeach()
file(MAKE_DIRECTORY ${FOLDER})
if(MODE STREQUAL "check" AND left)
    list(JOIN left "\n  " names)
    message(FATAL_ERROR "The tests left these in their temporary folder ${FOLDER}:\n  ${names}")
endif()
message(STATUS "Nothing left in ${FOLDER}")
