// A plain-text list of what a loaded level holds, one entity a line, for level authors (levelcheck) and
// tests: the characters, world objects, cameras, dummies, triggers, ambient sounds, sound groups and musics,
// each with its kind and its codes.
#pragma once

#include <string>

/// The lines, in registry order within each kind:
///   perso NAME CLASS
///   object NAME type T identifier I action A stack S
///   camera NAME type T
///   dummy NAME CLASS (damage dummies: "damage D range R active A")
///   trigger NAME type-code C kind K (untyped: "untyped"; engine triggers: "engine trigger")
///   sound NAME, sound-group NAME, music NAME
std::string KDescribeLevel();
