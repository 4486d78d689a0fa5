# The sample level's scripted walk-through, played headless by the game program with a fixed frame time (so
# it plays the same on every machine), through the whole chain: the level's intro movie plays, its sound track
# heard; then the hero takes the pile of caltrops in the hall, runs to the locked door, picks its lock, pushes it
# open, steps into the guard room behind the guard's back, takes the two stones by the doorway and throws one,
# which the guard hears land and turns to, then runs across the room, dropping a caltrop behind him; the guard sees
# him and comes to fight him, stepping onto the caltrop's spikes on his way; the hero raises his fists and strikes
# until the guard is down; the chapter script opens the gate; the hero goes back (his first step onto the caltrop
# costs him half his life) to the hall's servant, who gives him a crossbow and a nun's habit, puts the habit on
# (the disguise's body), picks up the pile of stones in it; he goes in it past the caltrop, which hurts nobody
# disguised, through the gate into the vault, takes it off there (his own body back), picks the chest's lock,
# which lifts its lid, takes the purse it holds, opens the trapdoor, which switches on the level's end, and steps
# onto it. The level's end leads into the second level, the cellar, which the hero
# enters with what he carries; there a quick save and its restore (F5, F9) play on; he crouches through the low
# passage under its beam, runs over the floor tile, which sinks and switches on the crypt's far door, whose
# script ends the game: the end page, from which Escape leads to the main page.
# Checked: the trace at those points, and the pictures the input file names ("#@ shot FRAME NAME", the loading
# screen's "#@ shot loading NAME" among them), written as scripts/run writes them: each different from the one
# before, then each checked by its pixels for what README.md says it shows (the program PICTURES, given the
# folder).
#
#   cmake -DGAME=KestraneStatic -DPICTURES=samplelevel_walkthrough_pictures -DDATA=<data folder>
#         -DINPUT=walk.input -DWORK=<folder> -P Walkthrough.cmake
foreach(variable GAME PICTURES DATA INPUT WORK)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "Walkthrough.cmake needs -D${variable}=...")
    endif()
endforeach()
# The frames and the pictures the input file names, as scripts/run reads them.
file(STRINGS ${INPUT} frames_line REGEX "^#@ frames [0-9]+$")
string(REGEX REPLACE "^#@ frames " "" frames "${frames_line}")
if(NOT frames MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${INPUT} says no \"#@ frames N\"")
endif()
file(STRINGS ${INPUT} shot_lines REGEX "^#@ shot ([0-9]+|loading) [A-Za-z0-9_.-]+$")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(shot_switches)
set(pictures)
foreach(line IN LISTS shot_lines)
    string(REGEX REPLACE "^#@ shot ([0-9]+|loading) ([A-Za-z0-9_.-]+)$" "\\1;\\2" shot "${line}")
    list(GET shot 0 frame)
    list(GET shot 1 name)
    list(APPEND shot_switches -screenshot ${frame} ${WORK}/${name}.png)
    list(APPEND pictures ${WORK}/${name}.png)
endforeach()
if(NOT pictures)
    message(FATAL_ERROR "${INPUT} names no picture (\"#@ shot FRAME NAME\")")
endif()
# Only the frames of the pictures are painted (-skipdraws): the game plays the same, its trace, sound and pictures
# byte for byte those of a run that paints every frame, for about a tenth of the processor time.
# ZPX_TEST_DRAW_EVERY_FRAME=1 in the environment paints every frame, to compare with.
set(skip_draws -skipdraws)
if("$ENV{ZPX_TEST_DRAW_EVERY_FRAME}" STREQUAL "1")
    set(skip_draws)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_AUDIODRIVER=dummy ZPX_SOUND_DRIVER=record
                        ${GAME} -data ${DATA} -noconfig -game -headless -language English -step 33
                        -frames ${frames} -input ${INPUT} -trace ${WORK}/trace.txt -log ${WORK}/game.log
                        -soundcapture ${WORK}/sound.wav
                        ${shot_switches} ${skip_draws}
                RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "the walk-through ended with ${code}:\n${output}")
endif()
file(READ ${WORK}/trace.txt trace)
# The frame at which the input file times the cellar's keys from ("#@ level-start SampleCellar FRAME").
file(STRINGS ${INPUT} cellar_line REGEX "^#@ level-start SampleCellar [0-9]+$")
string(REGEX REPLACE "^#@ level-start SampleCellar " "" cellar_start "${cellar_line}")

# The trace at each point of the chain, in order.
set(expected
    "trace 1 event movie-start Datas\\\\Movies\\\\intro\\.qsm code=0 sound=0" # the intro, with its sound track
    "trace [0-9]+ event movie-end Datas\\\\Movies\\\\intro\\.qsm played=1[12] dropped=0 frames=7[0-9] peak=[0-9]+"
    "event take Tivaud Caltrops" # the pile of caltrops, taken in his own body
    "trace [0-9]+ hero 7[0-9][0-9]\\.[0-9] 3[0-9][0-9]\\.[0-9] 30\\.0 sector=Sector_Hall state=STA_WAIT" # at the door
    "event lock-picked HallDoor"
    "event door-open HallDoor"
    "trace [0-9]+ hero [89][0-9][0-9]\\.[0-9] [0-9.]+ 30\\.0 sector=Sector_Guard" # through the opened doorway
    "event take Tivaud GuardStones" # the two stones by the doorway
    "event launch Tivaud GuardStones_stack_[0-9]+ kind=1 state=STA_THROW_TRAP" # one thrown
    "event landed GuardStones_stack_[0-9]+ at [^\n]* noise=32" # it lands, heard
    "event script ORIENTTONOISEPOSITION Guard1" # the guard turns toward where it fell
    "event sees Guard1 Tivaud"
    "event fight Guard1 Tivaud"
    "event script ATTACKMODE Guard1"
    "event launch Tivaud Caltrops_stack_[0-9]+ kind=2 state=other " # a caltrop dropped as he runs to the gate
    "event armed Degat_Caltrops_stack_[0-9]+ at " # it lands, its spikes armed
    "trace [0-9]+ hero [0-9.]+ [0-9.]+ 30\\.0 sector=Sector_Guard state=STA_[A-Z_]*FIGHT" # fists raised
    "event hurt Guard1 by Degat_Caltrops_stack_[0-9]+ life=" # the guard, coming at the hero, steps onto it
    "event down Guard1"
    "event script THROWEVENT Guard1" # the guard's script sends the gate its event
    "event script SETORDER VaultGate" # the gate opens
    "event hurt Tivaud by Degat_Caltrops_stack_[0-9]+ life=[1-9]" # the hero's first step back, which he lives through
    "event talk Servant" # back in the hall
    "event script ADDREMOBJINVENT Servant" # the servant's gifts
    "event body Tivaud from TivaudBonneSoeur" # the habit put on: the disguise's body
    "trace [0-9]+ hero [0-9.]+ [0-9.]+ 30\\.0 sector=Sector_Hall state=STA_PICK_UP" # the disguised pick-up
    "event take Tivaud Stones"
    "trace [0-9]+ hero [0-9.]+ [0-9.]+ 30\\.0 sector=Sector_Vault" # through the gate, still in the habit
    "event body Tivaud from TivaudBonneSoeur" # the habit off in the vault: his own body back
    "trace [0-9]+ hero [0-9.]+ [0-9.]+ 30\\.0 sector=Sector_Vault state=PICK" # picking the chest's lock
    "event lock-picked Chest"
    "event chest-open Chest"
    "event take Tivaud Purse" # what the chest held
    "event trapdoor-open Trapdoor"
    "event script TRIGGERSTATE Trapdoor" # the level's end switched on
    "event level-end SampleCellar"
    "event loading-screen Datas\\\\Loadings\\\\fond_SampleCellar\\.qst title=The cellar" # between the levels
    "trace ${cellar_start} event level-start SampleCellar" # where the cellar's keys are timed from
    "event carried [^\n]*lockpick\\.obj [^\n]*purse\\.obj [^\n]*caltrops=[1-9]" # what the hero carries from the first level
    "event level-restart SampleCellar" # F9 restores the snapshot F5 took
    "trace [0-9]+ hero 4[0-9][0-9]\\.[0-9] [0-9.]+ 30\\.0 sector=Sector_Stair state=STA_CROUNCH_WALKING" # before the beam
    "trace [0-9]+ hero 6[0-9][0-9]\\.[0-9] [0-9.]+ 30\\.0 sector=Sector_Crypt state=STA_CROUNCH_WALKING" # under it
    "event object Tile state=STA_POST_ANIMATION" # the tile sinks under his step
    "event script ENDGAME Tivaud" # the crypt's far door ends the game
    "event menu-page 20" # the end page
    "event menu-page 2\n" # the main page
    "event end frames=${frames} code=0")
set(rest "${trace}")
foreach(point IN LISTS expected)
    string(REGEX MATCH "${point}.*" after "${rest}")
    if(after STREQUAL "")
        message(FATAL_ERROR "the trace lacks \"${point}\" (in order):\n${trace}")
    endif()
    set(rest "${after}")
endforeach()
# The intro was heard: the loudest sample the sound device recorded while it played (the capture's samples of
# its frames; the picture checker reads them from the capture file too).
string(REGEX MATCH "event movie-end Datas\\\\Movies\\\\intro\\.qsm [^\n]* peak=([0-9]+)" intro_end "${trace}")
if(NOT intro_end OR CMAKE_MATCH_1 LESS 1000)
    message(FATAL_ERROR "the intro was not heard (its end line: \"${intro_end}\"):\n${trace}")
endif()
# The hero kneels to pick the lock between the door and the lock's opening.
if(NOT trace MATCHES "hero [0-9.]+ [0-9.]+ [0-9.]+ sector=Sector_Hall state=PICK")
    message(FATAL_ERROR "the hero never picked the lock:\n${trace}")
endif()

# The pictures: written, not tiny, and each different from the one before.
set(previous "")
foreach(picture IN LISTS pictures)
    if(NOT EXISTS ${picture})
        message(FATAL_ERROR "no picture ${picture}:\n${output}")
    endif()
    file(SIZE ${picture} size)
    if(size LESS 2000)
        message(FATAL_ERROR "${picture} holds only ${size} bytes")
    endif()
    file(SHA256 ${picture} hash)
    if(hash STREQUAL previous)
        message(FATAL_ERROR "${picture} shows the same as the picture before it")
    endif()
    set(previous ${hash})
endforeach()
# What each picture shows, by its pixels.
execute_process(COMMAND ${PICTURES} ${WORK} RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "the walk-through's pictures do not show what README.md says (${code}):\n${output}")
endif()
# The sound device's record of the whole walk-through, as the main job writes it: 16-bit stereo at 44.1 kHz for
# nearly all the frames played (33 ms each; SampleLevelSounds checks what it holds).
file(SIZE ${WORK}/sound.wav sound_size)
math(EXPR sound_expected "${frames} * 33 * 441 * 4 / 10 * 9 / 10")
if(sound_size LESS sound_expected)
    message(FATAL_ERROR "the sound capture holds ${sound_size} bytes, less than ${sound_expected}, 90 % of what ${frames} frames hold")
endif()
# The guard's blows may hurt the hero but must not kill him.
if(trace MATCHES "state=STA_(DEAD|MORT)")
    message(FATAL_ERROR "the hero died:\n${trace}")
endif()
message(STATUS "walk-through: the hero took the caltrops, picked the door's lock, got the guard down, took the "
               "stones disguised in the servant's habit, went through the gate the script opened, opened the chest and "
               "took its purse, reached the level's end on the trapdoor, went "
               "into the cellar with what he carried, crouched through its passage, crossed its floor tile and "
               "ended the game: the end page, then the main page")
