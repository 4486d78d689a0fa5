# Makes and builds the sample level into two folders, as the build does, and compares every file written:
# the level's files must not depend on the folder they are built in, nor on anything but their sources.
#   cmake -DMAKE_LEVEL=... -DZPXJOB=... -DTEXTS=data/SampleLevel -DWORK=folder -DPARTS="decor;..."
#         [-DMAKE_FONT=... -DTTF=DejaVuSans.ttf] -P BuildTwice.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/SampleLevelJob.cmake)

file(REMOVE_RECURSE ${WORK})
foreach(copy first second)
    set(root ${WORK}/${copy}/data)
    file(MAKE_DIRECTORY ${root})
    file(COPY ${TEXTS}/Datas DESTINATION ${root})
    foreach(part ${PARTS})
        execute_process(COMMAND ${MAKE_LEVEL} ${part} ${root} RESULT_VARIABLE code)
        if(NOT code EQUAL 0)
            message(FATAL_ERROR "zpx_make_level ${part} ${root} failed: ${code}")
        endif()
    endforeach()
    if(MAKE_FONT AND TTF)
        execute_process(COMMAND ${MAKE_FONT} ${TTF} 28 ${root}/Datas/Fonts/DejaVu/menu.fnt
                                ${root}/Datas/Fonts/DejaVu/menu.qst "Datas\\Fonts\\DejaVu\\menu.qst"
                        RESULT_VARIABLE code)
        if(NOT code EQUAL 0)
            message(FATAL_ERROR "zpx_make_font failed: ${code}")
        endif()
        execute_process(COMMAND ${MAKE_FONT} ${TTF} 16 ${root}/Datas/Fonts/Tahoma/Tahoma12.fnt
                                ${root}/Datas/Fonts/Tahoma/Tahoma12.qst "Datas\\Fonts\\Tahoma\\Tahoma12.qst" 2
                        RESULT_VARIABLE code)
        if(NOT code EQUAL 0)
            message(FATAL_ERROR "zpx_make_font (the inventory's font) failed: ${code}")
        endif()
    endif()
    execute_process(COMMAND ${ZPXJOB} ${SAMPLE_LEVEL_JOB_ARGS} --log ${WORK}/${copy}/build.log
                    WORKING_DIRECTORY ${root}/${SAMPLE_LEVEL_DECOR_FOLDER} RESULT_VARIABLE code)
    if(NOT code EQUAL 0)
        file(READ ${WORK}/${copy}/build.log log)
        message(FATAL_ERROR "the level build in ${root} failed: ${code}\n${log}")
    endif()
endforeach()

file(GLOB_RECURSE first RELATIVE ${WORK}/first/data ${WORK}/first/data/*)
file(GLOB_RECURSE second RELATIVE ${WORK}/second/data ${WORK}/second/data/*)
list(SORT first)
list(SORT second)
if(NOT first STREQUAL second)
    message(FATAL_ERROR "the two builds wrote different files:\n${first}\n---\n${second}")
endif()
list(LENGTH first count)
foreach(file ${first})
    file(SHA256 ${WORK}/first/data/${file} a)
    file(SHA256 ${WORK}/second/data/${file} b)
    if(NOT a STREQUAL b)
        message(FATAL_ERROR "${file} differs between the two builds")
    endif()
endforeach()
if(NOT EXISTS ${WORK}/first/data/${SAMPLE_LEVEL_BUILT_SCENE})
    message(FATAL_ERROR "the level build wrote no ${SAMPLE_LEVEL_BUILT_SCENE}")
endif()
message(STATUS "${count} files, the same bytes in both builds")
file(REMOVE_RECURSE ${WORK})
