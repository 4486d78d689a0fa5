# The sample level, built from the project's own sources into the game data folder of the build tree,
# build/<preset>/data (never into the sources):
# - zpx_make_level writes the scenes, automates, animations and sounds, one custom command per part, so
#   Ninja makes the parts side by side and remakes only those whose program changed;
# - the level build (zpxjob, class "Kestrane") turns the source level into the game's decor, its lighting
#   and colour octree, once the decor part and the external objects are made;
# - the text files of data/SampleLevel (level, decor, characters, objects, controllers, tuning, texts) are
#   copied beside them.
# Target sample_level (part of ALL). The tests are in tests/samplelevel.
if(NOT TARGET zpxjob OR NOT TARGET zpx_make_level)
    return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/SampleLevelJob.cmake)

set(SAMPLE_LEVEL_DATA ${CMAKE_BINARY_DIR}/data)
set(SAMPLE_LEVEL_TEXTS ${PROJECT_SOURCE_DIR}/data/SampleLevel)

# What each part of zpx_make_level writes, below the data folder.
set(SAMPLE_LEVEL_PART_decor
    Datas/Decors/SampleLevel/samplelevel.qs3 Datas/Decors/SampleLevel/markers.qs3
    Datas/Objects/SampleLevel/pillar.qs3)
set(SAMPLE_LEVEL_PART_gameplay Datas/Levels/SampleLevel/gameplay.qs3 Datas/Levels/SampleLevel/waypoints.way)
set(SAMPLE_LEVEL_PART_characters
    Datas/Persos/SampleLevel/tivaud.qs3 ${SAMPLE_LEVEL_HERO_MODEL} Datas/Persos/SampleLevel/guard.qs3 Datas/Persos/SampleLevel/servant.qs3
    Datas/Persos/SampleLevel/disguise.qs3)
set(SAMPLE_LEVEL_PART_objects
    Datas/Objects/SampleLevel/door.qs3 Datas/Objects/SampleLevel/gate.qs3 Datas/Objects/SampleLevel/chest.qs3
    Datas/Objects/SampleLevel/trapdoor.qs3 Datas/Objects/SampleLevel/crate.qs3 Datas/Objects/SampleLevel/stones.qs3
    Datas/Objects/SampleLevel/caltrops.qs3 Datas/Objects/SampleLevel/purse.qs3
    Datas/Objects/Throwing_Objects/caillou_a_jetter/caillou_a_jetter.qs3)
set(SAMPLE_LEVEL_PART_automates)
foreach(file hero.aut disguise.aut guard.aut servant.aut door.aut chest.aut trapdoor.aut crate.aut wait.anf walk.anf run.anf
             crouch.anf fight.anf strike.anf hurt.anf dead.anf push.anf pick.anf pick_habit.anf door_closed.anf door_opening.anf
             door_open.anf door_closing.anf lid_closed.anf lid_opening.anf lid_open.anf lid_closing.anf hatch_closed.anf
             hatch_opening.anf hatch_open.anf hatch_closing.anf still.anf
             padlock.aut padlock_shut.anf padlock_opening.anf padlock_open.anf padlock_closing.anf
             tile.aut tile_press.anf)
    list(APPEND SAMPLE_LEVEL_PART_automates Datas/Anims/SampleLevel/${file})
endforeach()
set(SAMPLE_LEVEL_PART_sounds
    Datas/Sounds/SampleLevel/fire.wav Datas/Sounds/SampleLevel/drip.wav Datas/Sounds/SampleLevel/arrows.wav
    Datas/Sounds/SampleLevel/door.wav Datas/Sounds/SampleLevel/servant.wav Datas/Musics/SampleLevel/theme.wav Datas/Musics/souterrain/souter.wav Datas/Musics/Combat/LoopHard.wav)
foreach(file InGame/tv_lock_op InGame/tv_lock_clos InGame/tv_lock_val InGame/Tv_Lock_Act5 InGame/TV_Menu01
             InGame/TV_Menu02 InGame/Scr_GenLp InGame/TV_HC03 InGame/Rock_Hit_Wall1 InGame/Door_open
             InGame/Arb_Hit_Shot01 InGame/Rain2 InGame/Thunder amb_woodcave03 pieges/Trap_ArrowPassBy01
             Object/Portes/PassageScrt_Click1 Tivaud/TV_Head_Shot Tivaud/TV_Helmet_Shot Tivaud/TV_Kick_Shot
             Tivaud/TV_Sword_proof Tivaud/TV_Flesh_Shot Tivaud/TV_RECPT_ER Tivaud/TV_RECPT_ERRV Tivaud/TV_RECPT_RC
             Tivaud/TV_RECPT_RCRV Tivaud/TV_RECPT_WD Tivaud/TV_RECPT_WDRV Garde/Gd_hit_body Gen39_2)
    list(APPEND SAMPLE_LEVEL_PART_sounds Datas/Sounds/${file}.wav)
endforeach()
set(SAMPLE_LEVEL_PART_scenario Datas/Scenario/scenario.scn)
set(SAMPLE_LEVEL_PART_effects)
foreach(file fire_00 smoke_00 white mouche peste_bob blood bulle spark poussieres0 poussieres1 poussieres2
             poussieres3)
    list(APPEND SAMPLE_LEVEL_PART_effects Datas/Fx/${file}.qst)
endforeach()
foreach(file Demarage_01 Demarage_02 Options New_game Load credits)
    list(APPEND SAMPLE_LEVEL_PART_effects Datas/Menu/${file}.qst)
endforeach()
list(APPEND SAMPLE_LEVEL_PART_effects Datas/Loadings/fond_SampleLevel.qst Datas/Loadings/fond_SampleCellar.qst
    Datas/Prefs/ConfigPanel.qst)
# The game's own screens: the loading screen, the in-game display, the inventory and its items.
set(ingame Datas/Interfaces/InGame)
set(SAMPLE_LEVEL_PART_interface Datas/Loadings/Loader_Epee.qs3 ${ingame}/fond_inventaire/LoadInventaire.ini)
foreach(object Gargouille/Gargouille Gargouille/Gargouille2 items/items barres/life barres/poison Arbalete/arbalete
               fond_inventaire/fond_inventaire items/selected/selected2 items/selected/selected3 items/survol/survol)
    list(APPEND SAMPLE_LEVEL_PART_interface ${ingame}/${object}.qs3 ${ingame}/${object}.obj)
endforeach()
foreach(piece a b c)
    foreach(suffix "" _zoom)
        list(APPEND SAMPLE_LEVEL_PART_interface ${ingame}/items/07_sceau-templier_${piece}/07_sceau-templier_${piece}${suffix}.qs3
             ${ingame}/items/07_sceau-templier_${piece}/07_sceau-templier_${piece}${suffix}.obj)
    endforeach()
endforeach()
foreach(code 0 1 2 3 9 34 37 38 39 40 41 42 43 44 45 46 47 48 49)
    foreach(suffix "" _zoom)
        list(APPEND SAMPLE_LEVEL_PART_interface ${ingame}/items/list/item${code}${suffix}.qs3
             ${ingame}/items/list/item${code}${suffix}.obj)
    endforeach()
endforeach()
foreach(object Cadenas_Interface/Cadenas_Interface Cadenas_Interface/Cadenas_Interface2
               Cadenas_Interface/Cadenas_Interface3 Cadenas_Interface/Cadenas_Interface4 Steal_Tools/stoneStack
               Steal_Tools/TrapStack Throwing_Objects/chausse_trappe_fx/chausse_trappe_fx)
    list(APPEND SAMPLE_LEVEL_PART_interface Datas/Objects/${object}.qs3 Datas/Objects/${object}.obj)
endforeach()
# The second level, the cellar the trapdoor leads into.
set(SAMPLE_LEVEL_PART_cellar
    Datas/Decors/SampleCellar/samplecellar.qs3 Datas/Decors/SampleCellar/markers.qs3
    Datas/Levels/SampleCellar/gameplay.qs3 Datas/Objects/SampleCellar/beam.qs3 Datas/Objects/SampleCellar/tile.qs3
    ${SAMPLE_CELLAR_URN_MODEL})
set(SAMPLE_LEVEL_PARTS decor gameplay characters objects automates sounds scenario effects interface cellar)

set(SAMPLE_LEVEL_FILES)
foreach(part ${SAMPLE_LEVEL_PARTS})
    list(TRANSFORM SAMPLE_LEVEL_PART_${part} PREPEND ${SAMPLE_LEVEL_DATA}/ OUTPUT_VARIABLE outputs)
    add_custom_command(OUTPUT ${outputs}
                       COMMAND zpx_make_level ${part} ${SAMPLE_LEVEL_DATA}
                       DEPENDS zpx_make_level zpx_core
                       COMMENT "Making the sample level's ${part}"
                       VERBATIM)
    list(APPEND SAMPLE_LEVEL_FILES ${outputs})
endforeach()

# The text sources, copied one by one (a changed file is copied again, alone).
file(GLOB_RECURSE SAMPLE_LEVEL_TEXT_FILES CONFIGURE_DEPENDS RELATIVE ${SAMPLE_LEVEL_TEXTS} ${SAMPLE_LEVEL_TEXTS}/Datas/*)
foreach(file ${SAMPLE_LEVEL_TEXT_FILES})
    add_custom_command(OUTPUT ${SAMPLE_LEVEL_DATA}/${file}
                       COMMAND ${CMAKE_COMMAND} -E copy ${SAMPLE_LEVEL_TEXTS}/${file} ${SAMPLE_LEVEL_DATA}/${file}
                       DEPENDS ${SAMPLE_LEVEL_TEXTS}/${file}
                       VERBATIM)
    list(APPEND SAMPLE_LEVEL_FILES ${SAMPLE_LEVEL_DATA}/${file})
endforeach()

# The level build: the decor and its colour octree from the source level, its markers and the pillar. The
# gameplay part makes the level folder the build writes into.
set(SAMPLE_LEVEL_BUILD_LOG ${CMAKE_BINARY_DIR}/samplelevel-build.log)
list(TRANSFORM SAMPLE_LEVEL_PART_decor PREPEND ${SAMPLE_LEVEL_DATA}/ OUTPUT_VARIABLE decor_sources)
add_custom_command(OUTPUT ${SAMPLE_LEVEL_DATA}/${SAMPLE_LEVEL_BUILT_SCENE} ${SAMPLE_LEVEL_DATA}/${SAMPLE_LEVEL_OCTREE}
                   COMMAND zpxjob ${SAMPLE_LEVEL_JOB_ARGS} --log ${SAMPLE_LEVEL_BUILD_LOG}
                   WORKING_DIRECTORY ${SAMPLE_LEVEL_DATA}/${SAMPLE_LEVEL_DECOR_FOLDER}
                   DEPENDS zpxjob zpx_tools zpx_core ${decor_sources}
                           ${SAMPLE_LEVEL_DATA}/Datas/Levels/SampleLevel/gameplay.qs3
                   COMMENT "Building the sample level with zpxjob (log: ${SAMPLE_LEVEL_BUILD_LOG})"
                   VERBATIM)
list(APPEND SAMPLE_LEVEL_FILES ${SAMPLE_LEVEL_DATA}/${SAMPLE_LEVEL_BUILT_SCENE} ${SAMPLE_LEVEL_DATA}/${SAMPLE_LEVEL_OCTREE})
# The cellar's level build, from its own decor folder (its part makes the folders it writes into).
set(SAMPLE_CELLAR_BUILD_LOG ${CMAKE_BINARY_DIR}/samplecellar-build.log)
list(TRANSFORM SAMPLE_LEVEL_PART_cellar PREPEND ${SAMPLE_LEVEL_DATA}/ OUTPUT_VARIABLE cellar_sources)
add_custom_command(OUTPUT ${SAMPLE_LEVEL_DATA}/${SAMPLE_CELLAR_BUILT_SCENE} ${SAMPLE_LEVEL_DATA}/${SAMPLE_CELLAR_OCTREE}
                   COMMAND zpxjob ${SAMPLE_CELLAR_JOB_ARGS} --log ${SAMPLE_CELLAR_BUILD_LOG}
                   WORKING_DIRECTORY ${SAMPLE_LEVEL_DATA}/${SAMPLE_CELLAR_DECOR_FOLDER}
                   DEPENDS zpxjob zpx_tools zpx_core ${cellar_sources}
                   COMMENT "Building the sample's cellar with zpxjob (log: ${SAMPLE_CELLAR_BUILD_LOG})"
                   VERBATIM)
list(APPEND SAMPLE_LEVEL_FILES ${SAMPLE_LEVEL_DATA}/${SAMPLE_CELLAR_BUILT_SCENE} ${SAMPLE_LEVEL_DATA}/${SAMPLE_CELLAR_OCTREE})

# The cellar's urn made progressive from its modelled mesh (the tool library's progressive builder).
set(SAMPLE_CELLAR_URN_LOG ${CMAKE_BINARY_DIR}/samplecellar-urn.log)
add_custom_command(OUTPUT ${SAMPLE_LEVEL_DATA}/${SAMPLE_CELLAR_URN}
                   COMMAND zpxjob ${SAMPLE_CELLAR_URN_ARGS} --log ${SAMPLE_CELLAR_URN_LOG}
                   WORKING_DIRECTORY ${SAMPLE_LEVEL_DATA}/${SAMPLE_CELLAR_OBJECT_FOLDER}
                   DEPENDS zpxjob zpx_tools zpx_core ${SAMPLE_LEVEL_DATA}/${SAMPLE_CELLAR_URN_MODEL}
                   COMMENT "Making the cellar's urn progressive with zpxjob (log: ${SAMPLE_CELLAR_URN_LOG})"
                   VERBATIM)
list(APPEND SAMPLE_LEVEL_FILES ${SAMPLE_LEVEL_DATA}/${SAMPLE_CELLAR_URN})

# The lit hero stripped from his modelled figure (the tool library's strip builder).
set(SAMPLE_LEVEL_HERO_LOG ${CMAKE_BINARY_DIR}/samplelevel-hero.log)
add_custom_command(OUTPUT ${SAMPLE_LEVEL_DATA}/${SAMPLE_LEVEL_HERO}
                   COMMAND zpxjob ${SAMPLE_LEVEL_HERO_ARGS} --log ${SAMPLE_LEVEL_HERO_LOG}
                   WORKING_DIRECTORY ${SAMPLE_LEVEL_DATA}/${SAMPLE_LEVEL_HERO_FOLDER}
                   DEPENDS zpxjob zpx_tools zpx_core ${SAMPLE_LEVEL_DATA}/${SAMPLE_LEVEL_HERO_MODEL}
                   COMMENT "Stripping the lit hero's figure with zpxjob (log: ${SAMPLE_LEVEL_HERO_LOG})"
                   VERBATIM)
list(APPEND SAMPLE_LEVEL_FILES ${SAMPLE_LEVEL_DATA}/${SAMPLE_LEVEL_HERO})

# The menus' font: DejaVu Sans rendered through FreeType into the game's bitmap font and its picture.
find_package(Freetype)
find_file(SAMPLE_LEVEL_TTF DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu /usr/share/fonts/TTF
          /usr/share/fonts/dejavu NO_DEFAULT_PATH)
if(TARGET zpx_make_font AND SAMPLE_LEVEL_TTF)
    set(font ${SAMPLE_LEVEL_DATA}/Datas/Fonts/DejaVu/menu)
    add_custom_command(OUTPUT ${font}.fnt ${font}.qst
                       COMMAND zpx_make_font ${SAMPLE_LEVEL_TTF} 28 ${font}.fnt ${font}.qst
                               "Datas\\Fonts\\DejaVu\\menu.qst"
                       DEPENDS zpx_make_font zpx_core ${SAMPLE_LEVEL_TTF}
                       COMMENT "Rendering the menus' font from DejaVu Sans"
                       VERBATIM)
    list(APPEND SAMPLE_LEVEL_FILES ${font}.fnt ${font}.qst)
    # The inventory's smaller font, under the file name the game reads it from; zoomed twice, so its counters
    # (texts of size 150 standing by their items) read at the interface camera's distance.
    set(small ${SAMPLE_LEVEL_DATA}/Datas/Fonts/Tahoma/Tahoma12)
    add_custom_command(OUTPUT ${small}.fnt ${small}.qst
                       COMMAND zpx_make_font ${SAMPLE_LEVEL_TTF} 16 ${small}.fnt ${small}.qst
                               "Datas\\Fonts\\Tahoma\\Tahoma12.qst" 2
                       DEPENDS zpx_make_font zpx_core ${SAMPLE_LEVEL_TTF}
                       COMMENT "Rendering the inventory's font from DejaVu Sans"
                       VERBATIM)
    list(APPEND SAMPLE_LEVEL_FILES ${small}.fnt ${small}.qst)
else()
    message(STATUS "The sample level's font needs FreeType (libfreetype-dev) and DejaVu Sans (fonts-dejavu-core)")
endif()

# The intro movie: its pictures and sound made in the build tree, then encoded by geqsmenc.
set(SAMPLE_LEVEL_INTRO ${CMAKE_BINARY_DIR}/samplelevel/intro)
set(intro_sources ${SAMPLE_LEVEL_INTRO}/intro.wav)
foreach(frame RANGE 0 11)
    string(LENGTH "${frame}" digits)
    if(digits EQUAL 1)
        set(frame 0${frame})
    endif()
    list(APPEND intro_sources ${SAMPLE_LEVEL_INTRO}/intro${frame}.tga)
endforeach()
add_custom_command(OUTPUT ${intro_sources}
                   COMMAND zpx_make_level intro ${SAMPLE_LEVEL_INTRO}
                   DEPENDS zpx_make_level zpx_core
                   COMMENT "Making the sample level's intro pictures"
                   VERBATIM)
add_custom_command(OUTPUT ${SAMPLE_LEVEL_DATA}/Datas/Movies/intro.qsm
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${SAMPLE_LEVEL_DATA}/Datas/Movies
                   COMMAND geqsmenc --rate 5 --sound adpcm4 --wav ${SAMPLE_LEVEL_INTRO}/intro.wav
                           ${SAMPLE_LEVEL_INTRO} ${SAMPLE_LEVEL_DATA}/Datas/Movies/intro.qsm
                   DEPENDS geqsmenc ${intro_sources}
                   COMMENT "Making the sample level's intro movie with geqsmenc"
                   VERBATIM)
list(APPEND SAMPLE_LEVEL_FILES ${SAMPLE_LEVEL_DATA}/Datas/Movies/intro.qsm)

add_custom_target(sample_level ALL DEPENDS ${SAMPLE_LEVEL_FILES})
# The processor pairs of the tool library read the sample level's source and the hero's model, as zpxjob's
# failure rows do.
foreach(tools_test test_tools_library test_tools_host)
    if(TARGET ${tools_test})
        add_dependencies(${tools_test} sample_level)
    endif()
endforeach()

add_subdirectory(${PROJECT_SOURCE_DIR}/tests/samplelevel ${CMAKE_BINARY_DIR}/tests/samplelevel)
