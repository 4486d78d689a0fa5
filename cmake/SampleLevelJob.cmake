# The level build of the sample level: the zpxjob command line that turns the source level into the game's
# decor, run in the level's decor folder (the level build finds the game folder above "Datas/Decors"). Every
# path is relative to that folder, so the built files do not depend on where the data folder lies.
# Included by cmake/SampleLevel.cmake (the build) and tests/samplelevel/BuildTwice.cmake (the test).
set(SAMPLE_LEVEL_DECOR_FOLDER Datas/Decors/SampleLevel)
set(SAMPLE_LEVEL_SOURCE_SCENE samplelevel.qs3)
set(SAMPLE_LEVEL_BUILT_SCENE Datas/Levels/SampleLevel/decor.qs3)
set(SAMPLE_LEVEL_OCTREE Datas/Levels/SampleLevel/decor.oct)
# The job's arguments for a level: the octree and the built decor under Datas/Levels/<level>, the markers merged as
# the sky scene.
function(sample_level_job_args variable source built octree)
    set(${variable}
        -q --proc Kestrane
        --set "object reference path=../../../"
        --set "octree output file=../../../${octree}"
        --set "sky to merge scene=markers.qs3"
        -o ../../../${built}
        ${source}
        PARENT_SCOPE)
endfunction()
sample_level_job_args(SAMPLE_LEVEL_JOB_ARGS ${SAMPLE_LEVEL_SOURCE_SCENE} ${SAMPLE_LEVEL_BUILT_SCENE} ${SAMPLE_LEVEL_OCTREE})

# The second level, the cellar, is built the same way from its own decor folder.
set(SAMPLE_CELLAR_DECOR_FOLDER Datas/Decors/SampleCellar)
set(SAMPLE_CELLAR_BUILT_SCENE Datas/Levels/SampleCellar/decor.qs3)
set(SAMPLE_CELLAR_OCTREE Datas/Levels/SampleCellar/decor.oct)
sample_level_job_args(SAMPLE_CELLAR_JOB_ARGS samplecellar.qs3 ${SAMPLE_CELLAR_BUILT_SCENE} ${SAMPLE_CELLAR_OCTREE})
