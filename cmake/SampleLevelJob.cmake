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

# The cellar's urn: its modelled mesh made progressive by the tool library's progressive builder, run in the
# cellar's objects folder. "visual_error" sets how fast the game takes its detail away with the camera's
# distance (the progressive node's 'Avsq' is 0.002 times it): at 0.3 the crypt's camera sees about two thirds
# of its faces, the stair room's camera, across both rooms, about a third.
set(SAMPLE_CELLAR_OBJECT_FOLDER Datas/Objects/SampleCellar)
set(SAMPLE_CELLAR_URN_MODEL Datas/Objects/SampleCellar/urn_model.qs3)
set(SAMPLE_CELLAR_URN Datas/Objects/SampleCellar/urn.qs3)
set(SAMPLE_CELLAR_URN_ARGS -q --proc PROB --set "visual_error=0.3" -o urn.qs3 urn_model.qs3)

# The lit hero: his modelled figure, whose meshes share a light set, turned into the primitive meshes a built
# character has by the tool library's strip builder, run in the characters' folder. The game adds a character's
# own light (the lantern's, once he carries it) only to primitive or skinned meshes: this figure is lit by it.
# The level's hero (tivaud.qs3) stays the unlit figure its pictures' tests know; a test plays with this one.
set(SAMPLE_LEVEL_HERO_FOLDER Datas/Persos/SampleLevel)
set(SAMPLE_LEVEL_HERO_MODEL Datas/Persos/SampleLevel/tivaud_model.qs3)
set(SAMPLE_LEVEL_HERO Datas/Persos/SampleLevel/tivaud_lit.qs3)
set(SAMPLE_LEVEL_HERO_ARGS -q --proc STPB -o tivaud_lit.qs3 tivaud_model.qs3)
